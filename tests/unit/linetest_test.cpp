// SPDX-License-Identifier: MIT
// linetest in-process on the simulated fixture: screens, register writes in
// order, line levels and exit codes.
#include <gtest/gtest.h>

#include <utility>

#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "tools/linetest/linetest.h"

namespace platform {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

Writes WritesOf(const SimFixture& sim) {
    Writes w;
    for (const auto& a : sim.log())
        if (a.write) w.emplace_back(a.address, a.value);
    return w;
}

const std::string kTitle = "Dilenske nastroje: TEST NAPETI VYSTUPU DTR RTS TXD ";

TEST(Linetest, SessionSwitchesTheLinesAndEndsWithThemOff) {
    SimFixture sim(Recorded());
    auto r = RunFlow(LinetestMain, sim, Keys("1zv\x1b"));
    EXPECT_EQ(r.exitCode, 0);
    const Writes expected = {
        {0x3FC, 0x00}, {0x3FB, 0x00},  // start: lines off
        {0x3FC, 0x03}, {0x3FB, 0x40},  // Z: DTR, RTS on, break on
        {0x3FC, 0x00}, {0x3FB, 0x00},  // V
        {0x3FC, 0x00}, {0x3FB, 0x00},  // ESC: closing sequence
    };
    EXPECT_EQ(WritesOf(sim), expected);
    EXPECT_EQ(r.delays, (std::vector<int>{1000}));
    EXPECT_FALSE(sim.dtr() || sim.rts() || sim.txdSpace());
    // The closing screen: blank in the start-up attribute, cursor shown.
    for (const Cell& c : r.screen.cells) ASSERT_TRUE(c.ch == ' ' && c.attr == r.screen.startupAttr);
    EXPECT_TRUE(r.screen.cursorVisible());
}

TEST(Linetest, ScreensAtThePromptAndAfterZAndV) {
    SimFixture sim(Recorded());
    auto prompt = RunFlow(LinetestMain, sim, {});
    ASSERT_TRUE(prompt.waitingForKey);
    EXPECT_EQ(TextAt(prompt.screen, 13, 2, kTitle.size()), kTitle) << Dump(prompt.screen);
    EXPECT_EQ(TextAt(prompt.screen, 26, 4, 27), "! ZVOL PORT PRO PRIPRAVEK !") << Dump(prompt.screen);
    EXPECT_EQ(TextAt(prompt.screen, 22, 6, 36), "!<1>COM1; <2>COM2; <3>COM3; <4>COM4!") << Dump(prompt.screen);
    EXPECT_FALSE(prompt.screen.cursorVisible());
    EXPECT_TRUE(sim.log().empty()) << "nothing touches the port before the choice";

    SimFixture sim2;
    auto on = RunFlow(LinetestMain, sim2, Keys("1Z"));
    ASSERT_TRUE(on.waitingForKey);
    EXPECT_EQ(TextAt(on.screen, 13, 2, kTitle.size()), kTitle) << Dump(on.screen);
    EXPECT_EQ(TextAt(on.screen, 23, 4, 31), "UKONCENI PROGRAMU STISKNI {ESC}");
    EXPECT_EQ(TextAt(on.screen, 25, 6, 28), "<Z>APNUTI <V>YPNUTI VYSTUPU ");
    EXPECT_EQ(on.screen.rowText(8), std::string(29, ' ') + "VYSTUPY ZAPNUTY " + std::string(35, ' '));
    EXPECT_EQ(on.screen.rowText(4).substr(0, 22), std::string(22, ' ')) << "the prompt was cleared";
    for (const Cell& c : on.screen.cells) ASSERT_EQ(c.attr, 0x70);
    EXPECT_FALSE(on.screen.cursorVisible());
    EXPECT_TRUE(sim2.dtr() && sim2.rts() && sim2.txdSpace());

    SimFixture sim3;
    auto off = RunFlow(LinetestMain, sim3, Keys("1zv"));
    EXPECT_EQ(TextAt(off.screen, 30, 8, 16), "VYSTUPY VYPNUTY ");
    EXPECT_FALSE(sim3.dtr() || sim3.rts() || sim3.txdSpace());
}

TEST(Linetest, KeysThatActAndKeysThatDoNot) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        bool on;
        const char* row8;
    } cases[] = {
        {"lower-case z", Keys("1z"), true, "VYSTUPY ZAPNUTY "},
        {"Z twice", Keys("1ZZ"), true, "VYSTUPY ZAPNUTY "},
        {"Shift+F7 has the scan code of Z", Keys("1") + Ext(key::kShiftF1 + 6), true, "VYSTUPY ZAPNUTY "},
        {"other keys do nothing", Keys("1xq5 ") + Ext(key::kF1), false, "                "},
        {"an arrow does nothing", Keys("1") + Ext(key::kUp), false, "                "},
    };
    for (Case& c : cases) {
        SimFixture sim;
        auto r = RunFlow(LinetestMain, sim, c.keys);
        EXPECT_TRUE(r.waitingForKey) << c.name;
        EXPECT_EQ(sim.dtr() && sim.rts() && sim.txdSpace(), c.on) << c.name;
        EXPECT_EQ(TextAt(r.screen, 30, 8, 16), c.row8) << c.name << "\n" << Dump(r.screen);
    }
}

TEST(Linetest, PortPrompt) {
    const std::pair<char, uint16_t> ports[] = {{'1', 0x3F8}, {'2', 0x2F8}, {'3', 0x3E8}, {'4', 0x2E8}};
    for (auto [k, base] : ports) {
        SimFixture sim(Recorded());
        auto r = RunFlow(LinetestMain, sim, Keys(std::string(1, k) + "\x1b"));
        EXPECT_EQ(r.exitCode, 0) << k;
        ASSERT_FALSE(sim.log().empty()) << k;
        EXPECT_EQ(sim.log().front().address, base + 4) << k;
        for (const auto& a : sim.log()) EXPECT_EQ(a.address & ~7, base) << k << ": every access on the chosen port";
    }

    // An extended key reads as 0 and then its scan code: neither chooses a
    // port, not even where the scan code is a digit's character (Alt+N is
    // 0x31, '1'), and the prompt waits on.
    const std::pair<const char*, uint8_t> extended[] = {
        {"F1", key::kF1}, {"Alt+N", 0x31}, {"Alt+M", 0x32}, {"Alt+,", 0x33}, {"Alt+.", 0x34}};
    for (const auto& [name, scan] : extended) {
        // Then a port other than the one the scan code would choose.
        const bool com2 = scan != '2';
        SimFixture sim(Recorded());
        auto r = RunFlow(LinetestMain, sim, Ext(scan) + Keys(com2 ? "x2\x1b" : "x3\x1b"));
        EXPECT_EQ(r.exitCode, 0) << name;
        ASSERT_FALSE(sim.log().empty()) << name;
        EXPECT_EQ(sim.log().front().address, com2 ? 0x2FC : 0x3EC) << name << " chose a port";
    }

    // ESC at the prompt ends cleanly without touching a line.
    SimFixture untouched(Recorded());
    auto esc = RunFlow(LinetestMain, untouched, Keys("\x1b"));
    EXPECT_EQ(esc.exitCode, 0);
    EXPECT_TRUE(untouched.log().empty());
    EXPECT_TRUE(esc.screen.cursorVisible());
    EXPECT_EQ(esc.screen.at(1, 1).attr, esc.screen.startupAttr);
}

TEST(Linetest, CtrlBreakEndsWith255AndLeavesTheLines) {
    SimFixture sim;
    auto r = RunFlow(LinetestMain, sim, Keys("1Z") + Break());
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(sim.dtr() && sim.rts() && sim.txdSpace()) << "the lines stay in their last state";
    EXPECT_EQ(TextAt(r.screen, 46, 8, 2), "^C") << "at the cursor, where the status text ended\n" << Dump(r.screen);
    EXPECT_EQ(r.screen.row, 9);

    SimFixture early;
    auto d = RunFlow(LinetestMain, early, Keys("1") + BreakInDelay());
    EXPECT_EQ(d.exitCode, 255) << "noted during the start-up delay, acted on at the next write";
}

}  // namespace
}  // namespace platform
