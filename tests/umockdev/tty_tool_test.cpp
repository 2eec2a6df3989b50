// SPDX-License-Identifier: MIT
// The built tools on an emulated serial device, each in a pty of its own: a
// port a tool cannot use ends it with exit status 1 and one line naming the
// device and the reason, an adapter without break control fails only
// linetest's Z, a line change cut short is made again; pcfctl drives the
// simulated fixture through the whole port stack of the real program.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial/port_io.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "support/pty_run.h"
#include "tests/umockdev/emulated_tty_test.h"
#include "tools/pcfctl/pcfctl.h"

#if defined(LINETEST_PATH) && defined(PCFTEST_PATH) && defined(PCFCTL_PATH) && defined(PCFBUS_PATH)

namespace {

using Calls = std::vector<std::string>;

using TtyToolTest = tty_test::EmulatedTtyTest;

// A tool's run on the emulated adapter, driving a simulated fixture.
struct ToolScript {
    const char* what;
    const char* tool;
    std::vector<std::string> args;  // after --device
    std::vector<platform::Exchange> keys;
    bool setsBreak;  // puts TXD at space (linetest's Z)
};

const ToolScript kToolScripts[] = {
    {"pcfctl", PCFCTL_PATH, {}, {{"ZVOL", "1"}, {"bajt", "170\r"}, {"bajt", "0\r"}}, false},
    {"pcftest", PCFTEST_PATH, {}, {{"ZVOL", "1"}, {"ZADEJ HODNOTU", "5\r"}, {"Vystupni hodnota", "\x1b"}}, false},
    {"pcfbus", PCFBUS_PATH, {"write", "5", "read"}, {}, false},
    {"linetest, V only", LINETEST_PATH, {}, {{"ZVOL", "1"}, {"YPNUTI VYSTUPU", "v"}, {"VYSTUPY VYPNUTY", "\x1b"}}, false},
    {"linetest, Z", LINETEST_PATH, {}, {{"ZVOL", "1"}, {"YPNUTI VYSTUPU", "z"}, {"VYSTUPY ZAPNUTY", "\x1b"}}, true},
};

// An adapter that has no break control (as some USB adapters) refuses both
// TIOCSBRK and TIOCCBRK, with one of two answers. Only what must put TXD at
// space fails; clearing a break it cannot hold is no change of TXD.
TEST_F(TtyToolTest, AnAdapterWithoutBreakControlFailsOnlyWhatNeedsTheBreak) {
    const std::pair<int, const char*> refusals[] = {{ENOTTY, "Inappropriate ioctl for device"},
                                                    {EINVAL, "Invalid argument"}};
    for (const auto& [err, reason] : refusals) {
        for (const ToolScript& t : kToolScripts) {
            const std::string what = std::string(t.what) + ", " + reason;
            platform::SimFixture sim(platform::SimFixture::Config{0xFF, true});
            tty().driveFixture(sim, 0x3F8);
            tty().clearCalls();
            tty().failRequest(TIOCSBRK, err);
            tty().failRequest(TIOCCBRK, err);
            std::vector<std::string> args{"--device=" + tty().path()};
            args.insert(args.end(), t.args.begin(), t.args.end());
            const platform::ToolRun run = platform::RunInPty(t.tool, args, t.keys);
            const std::string name = std::filesystem::path(t.tool).filename();
            if (t.setsBreak) {
                EXPECT_EQ(run.status, 1) << what << "\nscreen:\n" << run.screen;
                EXPECT_EQ(run.err, name + ": " + tty().path() + ": cannot set break (TXD to space): " + reason +
                                       " (the adapter cannot hold a break)\n")
                    << what;
            } else {
                EXPECT_EQ(run.status, 0) << what << "\nscreen:\n" << run.screen << "\nstderr:\n" << run.err;
                EXPECT_EQ(run.err, "") << what;
                EXPECT_FALSE(sim.dtr() || sim.rts()) << what << ": the run ended with the lines off";
            }
            const Calls calls = tty().calls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCCBRK failed"), 1)
                << what << ": TXD known at mark, the break is not cleared again";
        }
    }
}

TEST_F(TtyToolTest, PortHeldByAnotherProgramEndsTheToolBeforeAnyLineChanges) {
    const int other = ::open(tty().path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const platform::ToolRun run = platform::RunInPty(LINETEST_PATH, {"--device=" + tty().path()}, {{"ZVOL", "3"}});
    ::close(other);
    EXPECT_EQ(run.status, 1) << "screen:\n" << run.screen << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.err, "linetest: " + tty().path() + ": the port is in use by another program\n");
    EXPECT_EQ(tty().calls(), Calls{});
}

TEST_F(TtyToolTest, PcfctlWritesAndReadsTheFixtureThroughThePortStack) {
    platform::SimFixture sim(platform::Recorded({0x0F, true}));
    tty().driveFixture(sim, 0x2F8);
    const platform::ToolRun run = platform::RunInPty(PCFCTL_PATH, {"--device=" + tty().path()},
                                {{"ZVOL", "2"}, {"bajt", "170\r"}, {"bajt", "0\r"}});
    EXPECT_EQ(run.status, 0) << "screen:\n" << run.screen << "\nstderr:\n" << run.err;
    // The bus saw what an in-process simulated session with the same keys sees.
    platform::SimFixture simulated(platform::Recorded({0x0F, true}));
    ASSERT_EQ(platform::RunFlow(PcfctlMain, simulated, platform::Keys("2170\r0\r")).exitCode, 0);
    EXPECT_EQ(sim.events(), simulated.events());
    EXPECT_FALSE(sim.dtr() || sim.rts() || sim.txdSpace()) << "pcfctl ends with the lines off";
    const Calls calls = tty().calls();
    ASSERT_GE(calls.size(), 2u);
    // The bus idle after the last read, then the lines off; the break was never on.
    EXPECT_EQ((Calls{calls.end() - 2, calls.end()}), (Calls{"TIOCMSET DTR|RTS", "TIOCMSET -"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCCBRK"), 1) << "only the first, when the break was unknown";
}

TEST_F(TtyToolTest, PcfbusRunsItsCommandsOnTheDevice) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty().driveFixture(sim, 0x3F8);
    const platform::ToolRun run =
        platform::RunInPty(PCFBUS_PATH, {"--device=" + tty().path(), "write", "0xAA", "read", "scan"}, {});
    EXPECT_EQ(run.status, 0) << "stderr:\n" << run.err;
    EXPECT_EQ(run.out, "0x0a\n0x20\n");
    EXPECT_EQ(run.screen, "") << "nothing on the terminal";
    EXPECT_EQ(sim.latch(), 0xAA);
}

TEST_F(TtyToolTest, PcfbusEndsWithTheLinesOffOrWithKeepLinesTheBusIdle) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        bool idle;   // DTR and RTS left high; otherwise all lines off
        Calls tail;  // the last calls the device received: the lines off, or the STOP of the last transaction
    };
    const Case cases[] = {
        {"a normal end", {"write", "0x55", "read"}, 0, false, {"TIOCMSET -", "TIOCCBRK"}},
        {"a normal end, --keep-lines", {"--keep-lines", "write", "0x55", "read"}, 0, true,
         {"TIOCMSET RTS", "TIOCMSET DTR|RTS"}},
        {"no answer", {"--address=0x21", "read"}, 3, false, {"TIOCMSET -", "TIOCCBRK"}},
        {"no answer, --keep-lines", {"--keep-lines", "--address=0x21", "read"}, 3, true,
         {"TIOCMSET RTS", "TIOCMSET DTR|RTS"}},
    };
    for (const Case& c : cases) {
        platform::SimFixture sim;
        tty().clearCalls();
        tty().driveFixture(sim, 0x3F8);
        std::vector<std::string> args = {"--device=" + tty().path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const platform::ToolRun run = platform::RunInPty(PCFBUS_PATH, args, {});
        EXPECT_EQ(run.status, c.status) << c.what << "\nstderr:\n" << run.err;
        EXPECT_EQ(sim.dtr(), c.idle) << c.what;
        EXPECT_EQ(sim.rts(), c.idle) << c.what;
        EXPECT_FALSE(sim.txdSpace()) << c.what;
        const Calls calls = tty().calls();
        ASSERT_GE(calls.size(), c.tail.size()) << c.what;
        EXPECT_EQ((Calls{calls.end() - static_cast<long>(c.tail.size()), calls.end()}), c.tail) << c.what;
    }
}

TEST_F(TtyToolTest, ALineChangeCutShortBySignalOrBusyAdapterIsMadeAgain) {
    struct Case {
        const char* what;
        int err;
        unsigned times;
    };
    const Case cases[] = {{"EINTR once", EINTR, 1}, {"EAGAIN twice", EAGAIN, 2}};
    for (const Case& c : cases) {
        platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
        tty().driveFixture(sim, 0x3F8);
        tty().clearCalls();
        tty().failRequest(TIOCMSET, c.err, c.times);
        const platform::ToolRun run =
            platform::RunInPty(PCFBUS_PATH, {"--device=" + tty().path(), "write", "0xAA", "read"}, {});
        EXPECT_EQ(run.status, 0) << c.what << "\nstderr:\n" << run.err;
        EXPECT_EQ(run.out, "0x0a\n") << c.what;
        const Calls calls = tty().calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCMSET failed"), c.times) << c.what;
        EXPECT_EQ(sim.latch(), 0xAA) << c.what;
    }
}

}  // namespace

#endif
