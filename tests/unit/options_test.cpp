// Command-line options: what each tool accepts and what is a usage error.
#include <gtest/gtest.h>

#include "platform/options.h"
#include "tools/linetest/linetest.h"
#include "tools/pcfctl/pcfctl.h"

namespace platform {
namespace {

TEST(Options, AcceptedAndRejected) {
    struct Case {
        std::vector<std::string> args;
        bool bus;                 // pcfctl rather than linetest
        const char* error;        // substring of the error, or nullptr when accepted
    } cases[] = {
        {{}, false, nullptr},
        {{"--simulate", "--trace=/tmp/x.vcd"}, false, nullptr},
        {{"--device=/dev/ttyUSB0"}, true, nullptr},
        {{"--simulate", "--sim-inputs=$0F", "--sim-absent"}, true, nullptr},
        {{"--frobnicate"}, false, "unknown option '--frobnicate'"},
        {{"COM1"}, false, "unknown option"},
        {{"--direct", "--simulate"}, true, "exclude each other"},
        {{"--device=/dev/ttyUSB0", "--simulate"}, true, "--device"},
        {{"--device="}, true, "needs a path"},
        {{"--sim-inputs=255"}, true, "need --simulate"},
        {{"--simulate", "--sim-inputs=256"}, true, "0..255"},
        {{"--simulate", "--sim-inputs=0x1G"}, true, "0..255"},
        {{"--simulate", "--sim-absent"}, false, "unknown option"},  // linetest has no expander options
    };
    for (const Case& c : cases) {
        const auto r = ParseOptions(c.bus ? kPcfctlInfo : kLinetestInfo, c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        if (c.error == nullptr) {
            EXPECT_TRUE(r.options.has_value()) << joined << ": " << r.error;
        } else {
            EXPECT_FALSE(r.options.has_value()) << joined;
            EXPECT_NE(r.error.find(c.error), std::string::npos) << joined << ": " << r.error;
        }
    }
}

TEST(Options, Values) {
    auto r = ParseOptions(kPcfctlInfo, {"--simulate", "--sim-inputs=0x5a", "--trace=t.vcd"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->backend, Backend::Simulate);
    EXPECT_EQ(r.options->simInputs, 0x5A);
    EXPECT_EQ(r.options->traceFile, "t.vcd");
    EXPECT_EQ(ParseOptions(kPcfctlInfo, {"--direct"}).options->backend, Backend::Direct);
    EXPECT_EQ(ParseOptions(kPcfctlInfo, {}).options->backend, Backend::Tty);
    for (auto [text, value] : std::vector<std::pair<std::string, int>>{{"0", 0}, {"170", 170}, {"$ff", 255}, {"0xA5", 0xA5}})
        EXPECT_EQ(ParseByteOption(text), value) << text;
    for (const char* bad : {"", "-1", "0x", "$", "12a", "0x100", " 5"}) EXPECT_FALSE(ParseByteOption(bad)) << bad;
}

}  // namespace
}  // namespace platform
