// SPDX-License-Identifier: MIT
// pcfbus on an emulated serial device, as a rig runs it: the idle check
// before a START costs one CTS read and refuses a bus whose CTS reads low,
// a session over standard input answers each line and ends with the port,
// no answer on a tty points to check, and check's findings agree with its
// verdict on a device whose every call is slow.
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial/sim_fixture.h"
#include "support/pty_run.h"
#include "tests/umockdev/emulated_tty.h"

#if defined(PCFBUS_PATH)

namespace {

using tty_test::EmulatedTty;
using Calls = std::vector<std::string>;

class TtyPcfbusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = tty_test::SkipReason()) GTEST_SKIP() << *why;
        tty_.emplace();
    }
    platform::ToolRun Run(std::vector<std::string> args, const std::string& typed = "") {
        args.insert(args.begin(), "--device=" + tty_->path());
        return platform::RunInPty(PCFBUS_PATH, args, {{"", typed}});
    }
    std::optional<EmulatedTty> tty_;
};

TEST_F(TtyPcfbusTest, ABusWhoseCtsReadsLowIsRefusedBeforeAnyStart) {
    tty_->setModemStatus(0);  // nothing on the port: CTS inactive
    const platform::ToolRun run = Run({"read", "scan"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pcfbus: read: bus not idle: SDA reads low: stuck low, or CTS not connected; "
                       "run 'pcfbus check'\n");
    const Calls calls = tty_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCMGET"), 1) << "one CTS read, and nothing after it";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCMSET RTS"), 0) << "SDA was never pulled low: no START";
}

TEST_F(TtyPcfbusTest, ATransactionCostsOneCtsReadMoreThanItsOwn) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty_->driveFixture(sim, 0x3F8);
    ASSERT_EQ(Run({"read"}).status, 0);
    const Calls calls = tty_->calls();
    // The address byte's acknowledge and eight data bits, and the idle check.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCMGET"), 10);
}

TEST_F(TtyPcfbusTest, SessionAnswersEachLineAndLeavesTheLinesIdleBetweenAndOffAtTheEnd) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty_->driveFixture(sim, 0x3F8);
    const platform::ToolRun run = Run({"serve"}, "write 0xAA\nread\nfrob\nscan\n\x04");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ok\n0x0a\nerror 2: line 3: unknown command 'frob' (write VALUE, read, scan, check, watch, "
                       "serve)\n0x20\n");
    EXPECT_EQ(run.err, "");
    Calls lines;
    for (const std::string& call : tty_->calls())
        if (call.rfind("TIOCMSET", 0) == 0) lines.push_back(call);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "TIOCMSET DTR|RTS") << "idle while it waits for the first line";
    EXPECT_EQ((Calls{lines.end() - 2, lines.end()}), (Calls{"TIOCMSET DTR|RTS", "TIOCMSET -"}))
        << "idle after the last command, the lines off at the end of input";
}

TEST_F(TtyPcfbusTest, APortThatFailsEndsTheSessionWithItsAnswer) {
    tty_->failRequest(TIOCMGET, EIO);
    const platform::ToolRun run = Run({"serve"}, "read\nread\n");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind("error 1: read: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("cannot read CTS: Input/output error"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "the second read never ran:\n" << run.out;
    EXPECT_NE(run.err.find("cannot read CTS: Input/output error"), std::string::npos) << run.err;
}

TEST_F(TtyPcfbusTest, NoAnswerOnATtyPointsToCheck) {
    platform::SimFixture sim(platform::SimFixture::Config{.expanderPresent = false});
    tty_->driveFixture(sim, 0x3F8);
    const platform::ToolRun run = Run({"read"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "pcfbus: read: no answer from the expander at 0x20; run 'pcfbus check' if the adapter may "
                       "report CTS late\n");
}

TEST_F(TtyPcfbusTest, CheckOnASlowDeviceSaysAtOnceWhereItsVerdictDoes) {
    platform::SimFixture sim;
    tty_->driveFixture(sim, 0x3F8);
    tty_->setCallDelayUs(300);  // every read takes a USB round trip, yet shows the change at once
    const platform::ToolRun run = Run({"check"});
    EXPECT_EQ(run.status, 0) << run.err;
    size_t atOnce = 0;
    for (size_t at = 0; (at = run.out.find("at once (the first read, ", at)) != std::string::npos; ++at) ++atOnce;
    EXPECT_EQ(atOnce, 3u) << run.out;
    EXPECT_NE(run.out.find("\nwiring ok: CTS follows DTR at once, no --settle needed\nsettle=0\n"), std::string::npos)
        << run.out;
}

}  // namespace

#endif
