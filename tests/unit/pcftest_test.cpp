// SPDX-License-Identifier: MIT
// pcftest in-process on the simulated fixture: the screens, the pins over
// time, the exit codes and the stop reaction.
#include <gtest/gtest.h>

#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "tools/pcftest/pcftest.h"

namespace platform {
namespace {

std::vector<std::string> Writes(const SimFixture& sim) {
    std::vector<std::string> w;
    for (const std::string& e : sim.events())
        if (e.starts_with("WRITE")) w.push_back(e.substr(6, 4));
    return w;
}

TEST(Pcftest, ValueHeldUntilTheNextKeyThenZeroThenAllHighAtTheEnd) {
    SimFixture waiting;
    auto held = RunFlow(PcftestMain, waiting, Keys("1170\r"));
    ASSERT_TRUE(held.waitingForKey);
    EXPECT_EQ(waiting.pins(), 170);
    EXPECT_EQ(TextAt(held.screen, 28, 10, 26), "Vystupni hodnota je : 170 ") << Dump(held.screen);
    EXPECT_FALSE(held.screen.cursorVisible());
    EXPECT_EQ(TextAt(held.screen, 25, 2, 31), "UKONCENI PROGRAMU STISKNI <ESC>");
    EXPECT_EQ(TextAt(held.screen, 22, 4, 36), "NOVE ZADANI HODNOTY STISKNI MEZERNIK");
    EXPECT_EQ(TextAt(held.screen, 25, 7, 33), "ZADEJ HODNOTU 0 AZ MAX 255 : 170 ") << Dump(held.screen);
    EXPECT_EQ(held.delays, (std::vector<int>{500, 500}));

    SimFixture sim(Recorded());
    auto r = RunFlow(PcftestMain, sim, Keys("1170\r\x1b"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Writes(sim), (std::vector<std::string>{"0xAA", "0x00", "0xFF"}));
    EXPECT_EQ(sim.latch(), 0xFF);
    EXPECT_FALSE(sim.dtr() || sim.rts() || sim.txdSpace()) << "lines off at the end";
    EXPECT_EQ(r.delays, (std::vector<int>{500, 500, 500}));
    EXPECT_TRUE(r.screen.cursorVisible());
    EXPECT_EQ(r.screen.at(40, 12).attr, r.screen.startupAttr);
    const auto& ev = sim.events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "START"), 3);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "STOP"), 3);
}

TEST(Pcftest, TheNextKeySetsThePinsToZeroAndAnyKeyButEscAsksAgain) {
    SimFixture sim;
    auto r = RunFlow(PcftestMain, sim, Keys("1123\r "));
    ASSERT_TRUE(r.waitingForKey);
    EXPECT_EQ(sim.pins(), 0);
    EXPECT_EQ(TextAt(r.screen, 28, 10, 24), "Vystupni hodnota je : 0 ") << Dump(r.screen);
    EXPECT_EQ(r.screen.rowText(7).substr(24), "ZADEJ HODNOTU 0 AZ MAX 255 : " + std::string(27, ' '))
        << "row 7 is cleared before the prompt, so the old value is gone\n" << Dump(r.screen);
    EXPECT_TRUE(r.screen.cursorVisible());
    EXPECT_EQ(r.screen.col, 54);
}

TEST(Pcftest, EntryCases) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        std::vector<std::string> writes;  // data bytes the expander took
        int exitCode;                     // -1: still waiting for a key
        int shownValue;                   // on row 10 while waiting, -1: not checked
    } cases[] = {
        {"hexadecimal", Keys("1$80\r"), {"0x80"}, -1, 128},
        {"256 ends before anything is written", Keys("1256\r"), {}, 201, -1},
        {"no number", Keys("1abc\r"), {}, 106, -1},
        {"ESC during entry only clears the text", Keys("112\x1b" "7\r"), {"0x07"}, -1, 7},
        {"two numbers on a line: the second without waiting", Keys("15 6\r "), {"0x05", "0x00", "0x06"}, -1, 6},
        {"an arrow after the output starts a new pass", Keys("15\r") + Ext(key::kUp) + Keys("7\r"),
         {"0x05", "0x00", "0x07"}, -1, 7},
        {"a pending scan code is the next pass's key", Keys("15 6\r") + Ext(0x1B),
         {"0x05", "0x00", "0x06", "0x00", "0xFF"}, 0, -1},
        {"second bad number keeps the pins at 0", Keys("15\r 300\r"), {"0x05", "0x00"}, 201, -1},
    };
    for (Case& c : cases) {
        SimFixture sim(Recorded());
        auto r = RunFlow(PcftestMain, sim, c.keys);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << Dump(r.screen);
        EXPECT_EQ(Writes(sim), c.writes) << c.name;
        if (c.shownValue >= 0) {
            const std::string shown = "Vystupni hodnota je : " + std::to_string(c.shownValue) + " ";
            EXPECT_EQ(TextAt(r.screen, 28, 10, shown.size()), shown)
                << c.name << "\n" << Dump(r.screen);
            EXPECT_EQ(sim.pins(), c.shownValue) << c.name;
        }
        if (c.exitCode == 201 || c.exitCode == 106) {
            EXPECT_TRUE(r.runtimeErrorLine.starts_with("Runtime error " + std::to_string(c.exitCode))) << c.name;
            EXPECT_TRUE(sim.dtr() && sim.rts()) << c.name << ": the lines are not switched off";
        }
    }
}

TEST(Pcftest, NoAnswerStopsWithAMessageAndEndsAtTheNextKey) {
    const std::pair<const char*, SimFixture::Config> fixtures[] = {
        {"nobody on the bus", {0xFF, false}},
        {"an expander at another address", {0xFF, true, 0x21}},
    };
    for (const auto& [name, config] : fixtures) {
        SimFixture sim(Recorded(config));
        auto waiting = RunFlow(PcftestMain, sim, Keys("15\r"));
        ASSERT_TRUE(waiting.waitingForKey) << name;
        EXPECT_EQ(TextAt(waiting.screen, 1, 1, 14), "IO neodpovida ") << name << "\n" << Dump(waiting.screen);
        EXPECT_EQ(TextAt(waiting.screen, 1, 2, 35), "Pokracuj stiskem libovolne klavesy ") << name;
        EXPECT_TRUE(sim.dtr() && sim.rts()) << name << ": the lines stay at code 3 until the key";
        // The first unanswered byte ends it: after the idle bus, the address
        // byte's nine clocks and nothing more.
        int clockRises = 0;
        bool previousRts = false;
        for (const auto& a : sim.log()) {
            if (!a.write || (a.address & 7) != 4) continue;
            const bool rts = (a.value & 2) != 0;
            if (rts && !previousRts) ++clockRises;
            previousRts = rts;
        }
        EXPECT_EQ(clockRises, 1 + 9) << name;
        EXPECT_EQ(sim.latch(), 0xFF) << name << ": nothing was written";

        SimFixture ended(config);
        auto r = RunFlow(PcftestMain, ended, Keys("15\rq"));
        EXPECT_EQ(r.exitCode, 0) << name;
        EXPECT_FALSE(ended.dtr() || ended.rts()) << name;
        EXPECT_TRUE(r.screen.cursorVisible()) << name;
        EXPECT_EQ(r.screen.at(1, 1).ch, ' ') << name;
    }
}

TEST(Pcftest, CtrlBreakWhileTheValueIsHeld) {
    SimFixture sim;
    auto r = RunFlow(PcftestMain, sim, Keys("1200\r") + Break());
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(sim.pins(), 0) << "the break ends the wait, so the pins go to 0 before the key read acts on it";
    EXPECT_EQ(TextAt(r.screen, 51, 10, 2), "^C") << Dump(r.screen);
}

}  // namespace
}  // namespace platform
