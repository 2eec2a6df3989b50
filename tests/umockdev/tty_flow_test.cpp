// SPDX-License-Identifier: MIT
// The tools' flows in-process on the tty backend and an emulated serial
// device: the ioctls a session sends, a refused ioctl ending the run, and
// pcfctl driving the simulated fixture through real modem-control ioctls.
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/bus.h"
#include "lib/port.h"
#include "platform/serial/backends.h"
#include "base/program_end.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "tests/umockdev/emulated_tty_test.h"
#include "tools/linetest/linetest.h"
#include "tools/pcfctl/pcfctl.h"

namespace {

using platform::PortFailure;
using platform::SimFixture;
using Calls = std::vector<std::string>;

class TtyFlowTest : public tty_test::EmulatedTtyTest {
protected:
    void SetUp() override {
        EmulatedTtyTest::SetUp();
        if (IsSkipped()) return;
        port_ = platform::MakeTtyPort(tty().path());
    }

    std::unique_ptr<platform::PortIo> port_;
};

// What the tty backend must send for the register accesses a fixture saw.
Calls CallsFor(const SimFixture& sim) {
    Calls calls;
    for (const SimFixture::Access& a : sim.log()) {
        if (!a.write) {
            calls.push_back("TIOCMGET");
        } else if ((a.address & 7) == platform::kLineControl) {
            calls.push_back(a.value == platform::kLcrBreak ? "TIOCSBRK" : "TIOCCBRK");
        } else {
            const bool dtr = a.value & platform::kMcrDtr, rts = a.value & platform::kMcrRts;
            calls.push_back(std::string("TIOCMSET ") + (dtr && rts ? "DTR|RTS" : dtr ? "DTR" : rts ? "RTS" : "-"));
        }
    }
    return calls;
}

TEST_F(TtyFlowTest, LinetestSessionSendsAnIoctlForEachLineChange) {
    const auto r = platform::RunFlow(LinetestMain, *port_, platform::Keys("1zzv\x1b"));
    EXPECT_EQ(r.exitCode, 0);
    const Calls expected = {
        "TIOCMGET",                      // opened: a serial port has modem lines
        "TIOCMSET -",       "TIOCCBRK",  // start: lines off
        "TIOCMSET DTR|RTS", "TIOCSBRK",  // Z; the second Z changes nothing
        "TIOCMSET -",       "TIOCCBRK",  // V; the closing lines off are already off
    };
    EXPECT_EQ(tty().calls(), expected);
}

TEST_F(TtyFlowTest, RefusedBreakEndsLinetestWithTheAdaptersReason) {
    tty().failRequest(TIOCSBRK, EINVAL);
    const auto r = platform::RunFlow(LinetestMain, *port_, platform::Keys("2zv\x1b"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.failure,
              tty().path() + ": cannot set break (TXD to space): Invalid argument (the adapter cannot hold a break)");
    // Nothing after the refusal: no V, no closing sequence.
    EXPECT_EQ(tty().calls(), (Calls{"TIOCMGET", "TIOCMSET -", "TIOCCBRK", "TIOCMSET DTR|RTS", "TIOCSBRK failed"}));
}

TEST_F(TtyFlowTest, PcfctlWritesAndReadsTheFixtureThroughModemControlIoctls) {
    struct Case {
        uint8_t inputs;
        const char* readBack;
    };
    const Case cases[] = {
        {0xFF, "vstup = 170"},
        {0x0F, "vstup = 10"},  // the outside world holds P7..P4 low: the read is the pins, not an echo
    };
    for (const Case& c : cases) {
        SimFixture sim(platform::Recorded({c.inputs, true}));
        tty().clearCalls();
        tty().driveFixture(sim, 0x3F8);
        const auto r = platform::RunFlow(PcfctlMain, *port_, platform::Keys("1170\r"));
        ASSERT_TRUE(r.waitingForKey) << platform::Dump(r.screen);
        EXPECT_EQ(platform::Row(r, 1), "vystupni bajt    170") << platform::Dump(r.screen);
        EXPECT_EQ(platform::Row(r, 2), c.readBack) << platform::Dump(r.screen);
        EXPECT_EQ(sim.latch(), 170);
        EXPECT_EQ(sim.pins(), 170 & c.inputs);
        const Calls calls = tty().calls();
        EXPECT_EQ(calls, CallsFor(sim)) << "the fixture saw the ioctls, in order";
        const auto repeated = std::adjacent_find(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
            return a == b && a.rfind("TIOCMSET", 0) == 0;
        });
        EXPECT_EQ(repeated, calls.end()) << "a TIOCMSET that changes no line was sent: " << *repeated;
    }

    // A whole session sees the bus exactly as a simulated run of it does.
    SimFixture sim(platform::Recorded()), simulated(platform::Recorded());
    tty().driveFixture(sim, 0x3F8);
    const auto r = platform::RunFlow(PcfctlMain, *port_, platform::Keys("1170\r0\r"));
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(platform::RunFlow(PcfctlMain, simulated, platform::Keys("1170\r0\r")).exitCode, 0);
    EXPECT_EQ(sim.events(), simulated.events());
    EXPECT_EQ(sim.pins(), 0);
    EXPECT_FALSE(sim.dtr() || sim.rts() || sim.txdSpace()) << "pcfctl ends with the lines off";
}

}  // namespace
