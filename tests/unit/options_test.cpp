// SPDX-License-Identifier: MIT
// Command-line options: the forms every tool takes, what each tool accepts,
// and the one-line errors that name the value and the range.
#include <gtest/gtest.h>

#include "app/options.h"
#include "tools/linetest/linetest.h"
#include "tools/pcfctl/pcfctl.h"

namespace platform {
namespace {

using namespace app;

const ToolInfo kScripted{"pcfbus", "", true, true};

std::string Joined(const std::vector<std::string>& args) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    return joined;
}

TEST(Options, AcceptedAndRejected) {
    struct Case {
        const ToolInfo& tool;
        std::vector<std::string> args;
        const char* error;  // the whole error, or nullptr when accepted
    } cases[] = {
        {kLinetestInfo, {}, nullptr},
        {kLinetestInfo, {"--simulate", "--trace=/tmp/x.vcd"}, nullptr},
        {kLinetestInfo, {"--simulate", "--trace", "/tmp/x.vcd"}, nullptr},
        {kLinetestInfo, {"--simu", "--tr", "x.vcd"}, nullptr},  // unambiguous abbreviations
        {kPcfctlInfo, {"--device", "/dev/ttyUSB0"}, nullptr},
        {kPcfctlInfo, {"--simulate", "--sim-inputs=$0F", "--sim-absent", "--sim-address", "0x3f"}, nullptr},
        {kPcfctlInfo, {"--address=0x27", "--settle", "500"}, nullptr},
        {kScripted, {"--simulate", "write", "0x0F", "read"}, nullptr},
        {kScripted, {"--port", "4", "--", "-f"}, nullptr},  // after --, all are commands
        {kLinetestInfo, {"--frobnicate"}, "unknown option '--frobnicate'"},
        {kLinetestInfo, {"-x"}, "unknown option '-x'"},
        {kLinetestInfo, {"COM1"}, "unexpected argument 'COM1'"},
        {kLinetestInfo, {"--", "COM1"}, "unexpected argument 'COM1'"},
        {kPcfctlInfo, {"--sim"}, "option '--sim' is ambiguous: --simulate, --sim-inputs, --sim-absent, "
                                 "--sim-address, --sim-cts-delay, --sim-fault"},
        {kLinetestInfo, {"--trace"}, "--trace needs a value (FILE)"},
        {kLinetestInfo, {"--simulate=yes"}, "--simulate takes no value"},
        {kPcfctlInfo, {"--direct", "--simulate"}, "--direct and --simulate exclude each other"},
        {kPcfctlInfo, {"--device=/dev/ttyUSB0", "--simulate"},
         "--device goes with the tty backend, not with --direct or --simulate"},
        {kPcfctlInfo, {"--device="}, "--device needs a path"},
        {kPcfctlInfo, {"--sim-inputs=255"}, "--sim-inputs needs --simulate"},
        {kPcfctlInfo, {"--sim-cts-delay=5"}, "--sim-cts-delay needs --simulate"},
        {kPcfctlInfo, {"--simulate", "--sim-inputs=256"},
         "--sim-inputs takes a byte 0..255 (decimal, 0x or $ hexadecimal), not '256'"},
        {kPcfctlInfo, {"--simulate", "--sim-inputs=0x1G"},
         "--sim-inputs takes a byte 0..255 (decimal, 0x or $ hexadecimal), not '0x1G'"},
        {kPcfctlInfo, {"--address=0x30"},
         "--address takes 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A), not '0x30'"},
        {kPcfctlInfo, {"--address", "64"},
         "--address takes 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A), not '64'"},
        {kPcfctlInfo, {"--settle=100001"}, "--settle takes 0..100000 microseconds, not '100001'"},
        {kScripted, {"--port=5"}, "--port takes 1..4 (COM1..COM4), not '5'"},
        {kScripted, {"--interval=0", "watch"}, "--interval takes 1..60000 milliseconds, not '0'"},
        {kScripted, {"-f"}, "option '-f' needs a value"},
        // The scripted tool has no default port: COM1 is often the machine's console.
        {kScripted, {"read"}, "no port named: give --port=N (COM1..COM4), --device=PATH, --ftdi or --simulate"},
        {kScripted, {"--direct", "read"}, "no port named: give --port=N (COM1..COM4), --device=PATH, --ftdi or --simulate"},
        {kScripted, {"--direct", "--port=2", "read"}, nullptr},
        {kScripted, {"--device=/dev/ttyUSB0", "read"}, nullptr},
        {kScripted, {"--port=1", "--simulate", "read"}, "--port and --simulate exclude each other"},
        {kScripted, {"--device=/dev/ttyUSB0", "--port=2", "read"},
         "--port and --device exclude each other: --device names the tty itself"},
        {kScripted, {"--help"}, nullptr},
        {kScripted, {"--simulate", "--json", "--sim-fault=sda-low", "--sim-input-changes=0:1,0:2,5:3", "serve"}, nullptr},
        {kScripted, {"--simulate", "--sim-fault=loose"}, "--sim-fault takes cts-open or sda-low, not 'loose'"},
        {kScripted, {"--sim-fault=cts-open", "--port=1"}, "--sim-fault needs --simulate"},
        {kScripted, {"--simulate", "--sim-input-changes=200:0x7f,100:0"},
         "--sim-input-changes takes MS:BYTE[,MS:BYTE]... with MS 0..86400000 in time order, not '200:0x7f,100:0'"},
        {kScripted, {"--simulate", "--sim-input-changes=200:0x7f,"},
         "--sim-input-changes takes MS:BYTE[,MS:BYTE]... with MS 0..86400000 in time order, not '200:0x7f,'"},
        {kScripted, {"--simulate", "--sim-input-changes=200=1"},
         "--sim-input-changes takes MS:BYTE[,MS:BYTE]... with MS 0..86400000 in time order, not '200=1'"},
        {kPcfctlInfo, {"--json"}, "unknown option '--json'"},
        {kPcfctlInfo, {"--simulate", "--sim-input-changes=1:1"}, "unknown option '--sim-input-changes=1:1'"},
        // Each tool takes only its own options.
        {kLinetestInfo, {"--simulate", "--sim-absent"}, "unknown option '--sim-absent'"},
        {kLinetestInfo, {"--address=0x20"}, "unknown option '--address=0x20'"},
        {kPcfctlInfo, {"--port=1"}, "unknown option '--port=1'"},
        {kPcfctlInfo, {"--keep"}, "unknown option '--keep'"},
        // Chips on the simulated bus: the scripted tool's, each at an address of its own.
        {kScripted, {"--simulate", "--sim-eeprom=0x50", "--sim-eeprom-file=e.bin", "--sim-eeprom-save",
                     "--sim-lm75=0x48", "--sim-temperature=-12.5", "read"}, nullptr},
        {kScripted, {"--simulate", "--sim-absent", "--sim-lm75=0x20"}, nullptr},
        {kPcfctlInfo, {"--simulate", "--sim-eeprom=0x50"}, "unknown option '--sim-eeprom=0x50'"},
        {kScripted, {"--sim-eeprom=0x50"}, "--sim-eeprom needs --simulate"},
        {kScripted, {"--simulate", "--sim-eeprom=0x78"}, "--sim-eeprom takes a 7-bit address 0x03..0x77, not '0x78'"},
        {kScripted, {"--simulate", "--sim-lm75=2"}, "--sim-lm75 takes a 7-bit address 0x03..0x77, not '2'"},
        {kScripted, {"--simulate", "--sim-lm75=0x48", "--sim-lm75=0x49"},
         "--sim-lm75 is given twice: the simulated bus holds one such chip"},
        {kScripted, {"--simulate", "--sim-eeprom=0x20"},
         "--sim-eeprom and the simulated expander are both at 0x20: each chip on the bus needs an address of its own"},
        {kScripted, {"--simulate", "--sim-address=0x38", "--sim-eeprom=0x48", "--sim-lm75=0x48"},
         "--sim-lm75 and --sim-eeprom are both at 0x48: each chip on the bus needs an address of its own"},
        {kScripted, {"--simulate", "--sim-eeprom-file=e.bin"}, "--sim-eeprom-file needs --sim-eeprom"},
        {kScripted, {"--simulate", "--sim-eeprom=0x50", "--sim-eeprom-save"},
         "--sim-eeprom-save needs --sim-eeprom-file"},
        {kScripted, {"--simulate", "--sim-temperature=20"}, "--sim-temperature needs --sim-lm75"},
        {kScripted, {"--simulate", "--sim-lm75=0x48", "--sim-temperature=125.5"},
         "--sim-temperature takes -55..125 degrees Celsius (e.g. -12.5), not '125.5'"},
        {kScripted, {"--simulate", "--sim-lm75=0x48", "--sim-temperature=1e2"},
         "--sim-temperature takes -55..125 degrees Celsius (e.g. -12.5), not '1e2'"},
        // An FTDI adapter is the port itself: it names no other.
        {kLinetestInfo, {"--ftdi"}, nullptr},
        {kPcfctlInfo, {"--ftdi=A10K3ZQ9", "--ftdi-ttl"}, nullptr},
        {kScripted, {"--ftdi=/dev/ttyUSB0", "read"}, nullptr},
        {kScripted, {"--ftdi", "--port=2", "read"},
         "--ftdi names the port: it does not go with --device, --port, --direct or --simulate"},
        {kPcfctlInfo, {"--ftdi", "--device=/dev/ttyUSB0"},
         "--ftdi names the port: it does not go with --device, --port, --direct or --simulate"},
        {kPcfctlInfo, {"--ftdi", "--simulate"},
         "--ftdi names the port: it does not go with --device, --port, --direct or --simulate"},
        {kLinetestInfo, {"--direct", "--ftdi"},
         "--ftdi names the port: it does not go with --device, --port, --direct or --simulate"},
        {kPcfctlInfo, {"--ftdi-ttl"}, "--ftdi-ttl needs --ftdi"},
        {kPcfctlInfo, {"--ftd"}, "option '--ftd' is ambiguous: --ftdi, --ftdi-ttl"},
        // Control characters typed into an argument are shown escaped: the error stays one
        // line, and no terminal acts on it (C1 controls and bytes that are no UTF-8 too).
        {kLinetestInfo, {"--device\n"}, "unknown option '--device\\n'"},
        {kLinetestInfo, {"COM1\r\t"}, "unexpected argument 'COM1\\r\\t'"},
        {kPcfctlInfo, {"--simulate", "--sim-inputs=1\x1b[2J"},
         "--sim-inputs takes a byte 0..255 (decimal, 0x or $ hexadecimal), not '1\\x1b[2J'"},
        {kLinetestInfo, {"\xc2\x9b" "2J"}, "unexpected argument '\\xc2\\x9b2J'"},
        {kLinetestInfo, {"\x9b" "2J\xff"}, "unexpected argument '\\x9b2J\\xff'"},
        {kLinetestInfo, {"caf\xc3\xa9"}, "unexpected argument 'caf\xc3\xa9'"},
    };
    for (const Case& c : cases) {
        const auto r = ParseOptions(c.tool, c.args);
        const std::string what = std::string(c.tool.name) + " " + Joined(c.args);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.options.has_value()) << what << ": " << r.error;
        } else {
            EXPECT_FALSE(r.options.has_value()) << what;
            EXPECT_EQ(r.error, c.error) << what;
        }
    }
}

TEST(Options, FtdiTakesItsValueOnlyAfterAnEqualsSign) {
    struct Case {
        std::vector<std::string> args;
        std::string choice;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--ftdi", "read"}, "", {"read"}},
        {{"--ftdi=A10K3ZQ9", "read"}, "A10K3ZQ9", {"read"}},
        {{"--ftdi=/dev/serial/by-id/usb-FTDI_x-if00-port0", "scan"}, "/dev/serial/by-id/usb-FTDI_x-if00-port0", {"scan"}},
    };
    for (const Case& c : cases) {
        const auto r = ParseOptions(kScripted, c.args);
        ASSERT_TRUE(r.options) << Joined(c.args) << ": " << r.error;
        EXPECT_EQ(r.options->backend, Backend::Ftdi) << Joined(c.args);
        EXPECT_EQ(r.options->ftdi, c.choice) << Joined(c.args);
        EXPECT_EQ(r.options->operands, c.operands) << Joined(c.args);
    }
}

TEST(Options, Values) {
    auto r = ParseOptions(kPcfctlInfo, {"--simulate", "--sim-inputs=0x5a", "--trace=t.vcd", "--address", "$38",
                                        "--settle=250", "--sim-address=0x21", "--sim-cts-delay", "40"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->backend, Backend::Simulate);
    EXPECT_EQ(r.options->simInputs, 0x5A);
    EXPECT_EQ(r.options->traceFile, "t.vcd");
    EXPECT_EQ(r.options->address, 0x38);
    EXPECT_EQ(r.options->settleUs, 250u);
    EXPECT_EQ(r.options->simAddress, 0x21);
    EXPECT_EQ(r.options->simCtsDelayUs, 40u);
    EXPECT_EQ(ParseOptions(kPcfctlInfo, {"--direct"}).options->backend, Backend::Direct);
    const Options defaults = *ParseOptions(kPcfctlInfo, {}).options;
    EXPECT_EQ(defaults.backend, Backend::Tty);
    EXPECT_EQ(defaults.address, 0x20);
    EXPECT_FALSE(defaults.settleUs) << "no --settle: measured when the port opens";

    // The scripted tool's options end at its first command, so a command's
    // argument may look like an option.
    auto s = ParseOptions(kScripted, {"--simulate", "--keep-lines", "-f", "-", "write", "-1", "--port=2"});
    ASSERT_TRUE(s.options) << s.error;
    EXPECT_TRUE(s.options->keepLines);
    EXPECT_EQ(s.options->commandFile, "-");
    EXPECT_EQ(s.options->operands, (std::vector<std::string>{"write", "-1", "--port=2"}));
    EXPECT_EQ(s.options->port, 1);

    auto j = ParseOptions(kScripted, {"--simulate", "--json", "--sim-fault=cts-open", "--sim-input-changes=0:0xFE,250:3"});
    ASSERT_TRUE(j.options) << j.error;
    EXPECT_TRUE(j.options->json);
    EXPECT_EQ(j.options->simFault, SimFault::CtsOpen);
    EXPECT_EQ(j.options->simInputChanges, (std::vector<std::pair<unsigned, uint8_t>>{{0, 0xFE}, {250, 3}}));

    for (auto [text, value] : std::vector<std::pair<std::string, int>>{{"0", 0}, {"170", 170}, {"$ff", 255}, {"0xA5", 0xA5}})
        EXPECT_EQ(ParseByteOption(text), value) << text;
    for (const char* bad : {"", "-1", "0x", "$", "12a", "0x100", " 5"}) EXPECT_FALSE(ParseByteOption(bad)) << bad;
    for (auto [text, value] : std::vector<std::pair<std::string, int>>{{"0x20", 0x20}, {"39", 0x27}, {"0x38", 0x38}, {"$3F", 0x3F}})
        EXPECT_EQ(ParseExpanderAddress(text), value) << text;
    for (const char* bad : {"0x1F", "0x28", "0x37", "0x40", "0x", "x20"}) EXPECT_FALSE(ParseExpanderAddress(bad)) << bad;

    auto chips = ParseOptions(kScripted, {"--simulate", "--sim-eeprom=$51", "--sim-lm75=79", "--sim-temperature=-0.5"});
    ASSERT_TRUE(chips.options) << chips.error;
    EXPECT_EQ(chips.options->simEeprom, 0x51);
    EXPECT_EQ(chips.options->simLm75, 79);
    EXPECT_EQ(chips.options->simTemperature, -0.5);
    EXPECT_FALSE(ParseOptions(kScripted, {"--simulate"}).options->simEeprom) << "no chips unless asked";
    for (auto [text, value] : std::vector<std::pair<std::string, double>>{
             {"25", 25}, {"-55", -55}, {"+3.25", 3.25}, {"125.0", 125}, {"-0.5", -0.5}})
        EXPECT_EQ(ParseCelsius(text, -55, 125), value) << text;
    for (const char* bad : {"", "-", "1.", ".5", "0x10", "1e1", "nan", "inf", "12,5", " 5", "-55.5", "5 "})
        EXPECT_FALSE(ParseCelsius(bad, -55, 125)) << bad;
}

}  // namespace
}  // namespace platform
