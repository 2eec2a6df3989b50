// SPDX-License-Identifier: MIT
// pcfctl in-process on the simulated fixture: the scrolling log, the read
// back pins, the report reaction and the exit codes.
#include <gtest/gtest.h>

#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "tools/pcfctl/pcfctl.h"

namespace platform {
namespace {

TEST(Pcfctl, WritesReadsBackAndEndsOnZero) {
    SimFixture sim(SimFixture::Config{0x0F, true});  // the outside world pulls P7..P4 low
    auto log = RunFlow(PcfctlMain, sim, Keys("1170\r"));
    ASSERT_TRUE(log.waitingForKey);
    EXPECT_EQ(Row(log, 1), "vystupni bajt    170") << Dump(log.screen);
    EXPECT_EQ(Row(log, 2), "vstup = 10");
    EXPECT_EQ(Row(log, 3), "vystupni bajt");
    EXPECT_EQ(log.screen.col, 18);
    EXPECT_TRUE(log.screen.cursorVisible());
    EXPECT_EQ(log.delays, (std::vector<int>{500, 1000}));
    EXPECT_EQ(sim.latch(), 170);

    SimFixture end(Recorded());
    auto r = RunFlow(PcfctlMain, end, Keys("1255\r0\r"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(end.latch(), 0) << "the expander keeps the last value written";
    EXPECT_FALSE(end.dtr() || end.rts() || end.txdSpace());
    EXPECT_TRUE(r.screen.cursorVisible());
    EXPECT_EQ(r.screen.at(1, 1).attr, r.screen.startupAttr);
    const std::vector<std::string> expected = {
        "START", "ADDR 0x40 ACK", "WRITE 0xFF ACK", "STOP", "START", "ADDR 0x41 ACK", "READ 0xFF NACK", "STOP",
        "START", "ADDR 0x40 ACK", "WRITE 0x00 ACK", "STOP", "START", "ADDR 0x41 ACK", "READ 0x00 NACK", "STOP"};
    EXPECT_EQ(end.events(), expected);
}

TEST(Pcfctl, ZeroFirstWritesReadsOnceAndEnds) {
    SimFixture sim(Recorded());
    auto r = RunFlow(PcfctlMain, sim, Keys("10\r"));
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> events = sim.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "START"), 2);
}

TEST(Pcfctl, TheRestOfTheLineIsDropped) {
    SimFixture sim;
    auto r = RunFlow(PcfctlMain, sim, Keys("11 2\r"));
    ASSERT_TRUE(r.waitingForKey) << "the 2 is dropped, the next pass waits for a new line";
    EXPECT_EQ(sim.latch(), 1);
    EXPECT_EQ(Row(r, 3), "vystupni bajt");
}

TEST(Pcfctl, NobodyAnswering) {
    const std::pair<const char*, SimFixture::Config> fixtures[] = {
        {"nobody on the bus", {0xFF, false}},
        {"an expander at another address", {0xFF, true, 0x27}},
    };
    for (const auto& [name, config] : fixtures) {
        SimFixture sim(config);
        auto r = RunFlow(PcfctlMain, sim, Keys("15\r"));
        ASSERT_TRUE(r.waitingForKey) << name;
        const std::vector<std::string> rows = {"vystupni bajt    5", "IO neodpovida", "IO neodpovida",
                                               "vstup = IO neodpovida", "255", "vystupni bajt"};
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(Row(r, static_cast<int>(i) + 1), rows[i]) << name << "\n" << Dump(r.screen);
        EXPECT_EQ(sim.latch(), 0xFF) << name << ": the transaction ran on, but nobody took the byte";
        EXPECT_TRUE(sim.dtr() && sim.rts()) << name << ": every transaction leaves the bus idle";
    }
}

TEST(Pcfctl, TheLogScrollsAndThePromptFollowsTheLastRow) {
    SimFixture sim;
    std::string typed = "1";
    for (int v = 1; v <= 14; ++v) typed += std::to_string(v) + "\r";
    auto r = RunFlow(PcfctlMain, sim, Keys(typed));
    ASSERT_TRUE(r.waitingForKey);
    EXPECT_EQ(Row(r, 25), "vystupni bajt") << Dump(r.screen);
    EXPECT_EQ(Row(r, 24), "vstup = 14");
    EXPECT_EQ(Row(r, 23), "vystupni bajt    14");
    EXPECT_EQ(Row(r, 1), "vystupni bajt    3") << "the first four rows scrolled away";
}

TEST(Pcfctl, ErrorsAndBreakLeaveTheLines) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        int exitCode;
    } cases[] = {
        {"no number", Keys("1x1\r"), 106},
        {"out of range", Keys("1-3\r"), 201},
        {"Ctrl-Break during entry", Keys("17") + Break(), 255},
    };
    for (Case& c : cases) {
        SimFixture sim;
        auto r = RunFlow(PcfctlMain, sim, c.keys);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(sim.dtr() && sim.rts()) << c.name << ": the bus stays idle, the lines are not switched off";
    }
}

}  // namespace
}  // namespace platform
