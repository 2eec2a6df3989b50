// SPDX-License-Identifier: MIT
// The built tools with --ftdi on the emulated adapter, each in a pty of its
// own: every command of pcfbus, pcfctl and pcftest typed, linetest's Z and V
// on the adapter's pins, a second tool refused while one has the adapter,
// and the serial driver given its adapter back however a tool ends.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_eeprom.h"
#include "sim/sim_lm75.h"
#include "support/pty_run.h"
#include "support/scripted_pty.h"
#include "tests/ftdi/ftdi_test.h"

#if defined(LINETEST_PATH) && defined(PCFTEST_PATH) && defined(PCFCTL_PATH) && defined(PCFBUS_PATH)

namespace {

// The pins of the lines, on the emulated adapter's RS-232 cable.
constexpr uint8_t kTxd = 0x01, kRts = 0x04, kDtr = 0x10, kLines = kTxd | kRts | kDtr;

class FtdiToolsTest : public ftdi_test::FtdiTest {
protected:
    void SetUp() override {
        FtdiTest::SetUp();
        if (IsSkipped()) return;
        adapter().attach(eeprom_);
        adapter().attach(lm75_);
    }
    // Waits for the emulated adapter to say what a tool in another process did.
    template <class Done>
    bool Eventually(Done done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
    platform::SimEeprom eeprom_{0x50};
    platform::SimLm75 lm75_{0x48, 25.0};
};

TEST_F(FtdiToolsTest, EveryPcfbusCommandRunsOnTheAdapter) {
    const std::string script = testing::TempDir() + "ftdi_commands.txt";
    std::ofstream(script) << "write 0x3c\nread\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err = "";
        std::string typed = "";
    };
    const Case cases[] = {
        {"write and read", {"--ftdi", "write", "0x5a", "read"}, 0, "0x5a\n"},
        {"by its tty", {"--ftdi=/dev/ttyUSB0", "read"}, 0, "0x5a\n"},
        {"by its serial number, as JSON", {"--ftdi=PCF25A01", "--json", "read"}, 0,
         "{\"command\":\"read\",\"ok\":true,\"address\":\"0x20\",\"value\":90,\"hex\":\"0x5a\"}\n"},
        {"EEPROM written, its write cycle waited, read back",
         {"--ftdi", "transfer", "w3@0x50", "0x10", "7", "9", "wait", "6", "transfer", "w1@0x50", "0x10", "r2"}, 0,
         "0x07 0x09\n"},
        {"LM75", {"--ftdi", "transfer", "w1@0x48", "0", "r2"}, 0, "0x19 0x00\n"},
        {"nobody there", {"--ftdi", "transfer", "w1@0x51", "0"}, 3, "",
         "pcfbus: transfer: no answer at 0x51: message 1 (w1@0x51)\n"},
        {"scan", {"--ftdi", "scan"}, 0, "0x20\n"},
        {"scan all", {"--ftdi", "scan", "all"}, 0, "0x20\n0x48\n0x50\n"},
        {"watch", {"--ftdi", "watch", "--count=1"}, 0, "0x5a\n"},
        {"a command file", {"--ftdi", "-f", script}, 0, "0x3c\n"},
        {"a session", {"--ftdi", "serve"}, 0, "ok\n0x11\n", "", "write 0x11\nread\n\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ToolRun run = platform::RunInPty(PCFBUS_PATH, c.args, {{"", c.typed}});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.typed.empty()) EXPECT_EQ(run.out, c.out);
        else EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(adapter().driverBound()) << "the serial driver has the adapter again";
    }
}

TEST_F(FtdiToolsTest, CheckFindsTheWiringGoodAndNoSettleNeeded) {
    const platform::ToolRun run = platform::RunInPty(PCFBUS_PATH, {"--ftdi", "check"}, {});
    EXPECT_EQ(run.status, 0) << run.err;
    // The chip reads its own pins: every change shows at the first read.
    EXPECT_NE(run.out.find("wiring ok: CTS follows DTR at once, no --settle needed\nsettle=0\n"), std::string::npos)
        << run.out;
}

TEST_F(FtdiToolsTest, TheScreenToolsRunOnTheAdapter) {
    struct Case {
        const char* tool;
        std::vector<platform::Exchange> keys;
        uint8_t latch;  // the expander's at the end
    };
    const Case cases[] = {
        // The value read back shows before the next is typed.
        {PCFCTL_PATH, {{"ZVOL", "1"}, {"bajt", "170\r"}, {"vstup = 170", "0\r"}}, 0x00},
        {PCFTEST_PATH, {{"ZVOL", "2"}, {"ZADEJ HODNOTU", "5\r"}, {"Vystupni hodnota je : 5", "\x1b"}}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const platform::ToolRun run = platform::RunInPty(c.tool, {"--ftdi"}, c.keys);
        EXPECT_EQ(run.status, 0) << run.err << "\nscreen:\n" << run.screen;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(adapter().expander().latch(), c.latch);
        EXPECT_EQ(adapter().pins() & kLines, kLines) << "the lines off at the end";
        EXPECT_TRUE(adapter().driverBound());
    }
}

// An adapter the screen tools cannot have is said before the screen is touched.
TEST_F(FtdiToolsTest, AScreenToolSaysWhichAdapterItCannotFindBeforeTheScreen) {
    const platform::ToolRun run = platform::RunInPty(PCFCTL_PATH, {"--ftdi=NOPE"}, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pcfctl: no FTDI adapter with the serial number NOPE (found: PCF25A01 (bus 1 device 2))\n");
    EXPECT_EQ(run.screen.find("ZVOL"), std::string::npos) << run.screen;
}

// Z puts DTR, RTS and TXD at their active levels (each pin low through the
// RS-232 cable's transceiver), V at rest; TXD is the chip's D0.
TEST_F(FtdiToolsTest, LinetestSwitchesTheLinesOnTheAdaptersPins) {
    platform::ScriptedPty tool(LINETEST_PATH, {"--ftdi"}, "xterm", {});
    ASSERT_TRUE(tool.waitFor("ZVOL"));
    tool.type("1");
    ASSERT_TRUE(tool.waitFor("YPNUTI VYSTUPU"));
    // The screen shows only what changed: the pins tell.
    const struct {
        const char* key;
        uint8_t pins;
    } steps[] = {{"z", 0}, {"v", kLines}, {"z", 0}, {"v", kLines}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        tool.type(s.key);
        EXPECT_TRUE(Eventually([&] { return (adapter().pins() & kLines) == s.pins; }))
            << "pins " << int(adapter().pins());
    }
    tool.type("\x1b");
    EXPECT_EQ(tool.waitExit(), 0);
    EXPECT_EQ(adapter().pins() & kLines, kLines) << "off at the end, in serial mode too: TXD at mark";
    EXPECT_TRUE(adapter().driverBound());
}

TEST_F(FtdiToolsTest, ASecondToolIsRefusedWhileOneHasTheAdapter) {
    platform::ScriptedPty first(PCFBUS_PATH, {"--ftdi", "serve"}, "xterm", {});
    first.type("read\n");
    ASSERT_TRUE(first.waitFor("0xff"));
    const struct {
        std::string choice;
        std::string err;
    } cases[] = {
        {"--ftdi",
         "pcfbus: FTDI adapter PCF25A01 (bus 1 device 2): cannot claim it: in use by another program (its USB "
         "interface is claimed)\n"},
        // Its tty went with the serial driver.
        {"--ftdi=" + adapter().byIdPath(),
         "pcfbus: " + adapter().byIdPath() +
             ": No such file or directory (is the adapter plugged in? see /dev/serial/by-id; while a program has "
             "it in bit-bang mode its tty is gone)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        const platform::ToolRun second = platform::RunInPty(PCFBUS_PATH, {c.choice, "read"}, {});
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.err, c.err);
    }
    first.type("\x04");
    EXPECT_EQ(first.waitExit(), 0);
    EXPECT_TRUE(adapter().driverBound());
}

// However a tool ends, the serial driver gets the adapter back, and the
// lines stay as they stood (the run was ended from outside).
TEST_F(FtdiToolsTest, TheSerialDriverHasTheAdapterBackAfterASignal) {
    struct Case {
        const char* name;
        const char* tool;
        std::vector<std::string> args;
        std::string ready;   // on the pty once the tool has the adapter
        std::string typed;   // to get it there
        int sig;
        int status;
    };
    const Case cases[] = {
        {"pcfbus serve, SIGTERM", PCFBUS_PATH, {"--ftdi", "serve"}, "0xff", "read\n", SIGTERM, 143},
        {"pcfbus watch, ended by Ctrl-C", PCFBUS_PATH, {"--ftdi", "watch", "--until=0x00"}, "0xff", "", SIGINT, 0},
        {"pcfctl, SIGHUP", PCFCTL_PATH, {"--ftdi"}, "vystupni bajt", "1", SIGHUP, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedPty tool(c.tool, c.args, "xterm", {});
        if (!c.typed.empty()) {
            if (std::string(c.tool) == PCFCTL_PATH) {
                ASSERT_TRUE(tool.waitFor("ZVOL"));
            }
            tool.type(c.typed);
        }
        ASSERT_TRUE(tool.waitFor(c.ready));
        EXPECT_FALSE(adapter().driverBound());
        tool.signal(c.sig);
        EXPECT_EQ(tool.waitExit(), c.status);
        EXPECT_TRUE(adapter().driverBound()) << "its tty is back";
        EXPECT_FALSE(adapter().claimed());
    }
}

}  // namespace

#endif
