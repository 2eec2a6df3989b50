// SPDX-License-Identifier: MIT
// The wiring check on the simulated fixture: clean wiring, an adapter that
// reports CTS late, and CTS stuck at either level; never a START or STOP.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/port.h"
#include "lib/wiring.h"
#include "platform/serial/backends.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"

namespace {

using platform::SimFixture;

struct Checked {
    WiringReport report;
    std::vector<std::string> events;
};

// The check on a fixture, through a settle layer when settleUs is given, as
// the tool's port stack has it.
Checked CheckOn(SimFixture::Config config, unsigned settleUs = 0) {
    SimFixture sim(platform::Recorded(config));
    auto settled = platform::MakeSettlingPort(sim, settleUs, sim.clock());
    platform::ScriptedSession session(settleUs ? *settled : static_cast<platform::PortIo&>(sim),
                                      sim.clock());
    UsePort(1);
    BusIdle();
    return {CheckWiring(settleUs), sim.events()};
}

TEST(WiringCheck, FindingsAndVerdicts) {
    struct Case {
        const char* name;
        SimFixture::Config fixture;
        bool ok;
        std::string verdict;  // its start
    };
    SimFixture::Config late{}, stuckLow{}, stuckHigh{}, absent{};
    late.ctsDelayUs = 40;
    stuckLow.ctsStuck = false;
    stuckHigh.ctsStuck = true;
    absent.expanderPresent = false;
    const Case cases[] = {
        {"clean wiring", {}, true, "wiring ok: CTS follows DTR at once, no --settle needed"},
        {"no expander: the wiring alone is checked", absent, true, "wiring ok: CTS follows DTR at once"},
        {"CTS late", late, true, "wiring ok: CTS lags DTR by up to "},
        {"CTS stuck low", stuckLow, false,
         "wiring fault: CTS does not follow DTR: CTS not connected, or no pull-up on SDA"},
        {"CTS stuck high", stuckHigh, false,
         "wiring fault: CTS does not follow DTR: DTR not wired to SDA, or CTS wired to another line"},
    };
    for (const Case& c : cases) {
        const Checked r = CheckOn(c.fixture);
        std::string all;
        for (const auto& f : r.report.findings) all += f + "\n";
        all += r.report.verdict;
        EXPECT_EQ(r.report.ok, c.ok) << c.name << "\n" << all;
        EXPECT_EQ(r.report.verdict.rfind(c.verdict, 0), 0u) << c.name << "\n" << all;
        EXPECT_EQ(r.report.findings.size(), 3u) << c.name;
        EXPECT_EQ(r.report.lagUs.has_value(), c.ok) << c.name << ": a lag is known when CTS always followed";
        // (An absent expander records no events: the check means something only with one there.)
        if (c.fixture.expanderPresent) {
            EXPECT_TRUE(r.events.empty()) << c.name << ": the expander saw " << r.events.front();
        }
    }
}

TEST(WiringCheck, RecommendsASettleAtLeastAsLongAsTheLag) {
    for (unsigned delay : {10u, 40u, 333u, 5000u}) {
        SimFixture::Config late{};
        late.ctsDelayUs = delay;
        const Checked r = CheckOn(late);
        ASSERT_TRUE(r.report.ok) << delay << ": " << r.report.verdict;
        EXPECT_GE(r.report.settleUs, delay) << r.report.verdict;
        ASSERT_TRUE(r.report.lagUs.has_value());
        EXPECT_GE(*r.report.lagUs, delay) << r.report.verdict;
        EXPECT_LE(*r.report.lagUs, r.report.settleUs) << r.report.verdict;
        EXPECT_NE(r.report.verdict.find("--settle=" + std::to_string(r.report.settleUs)), std::string::npos)
            << r.report.verdict;
        // With that settle, CTS follows at once.
        const Checked again = CheckOn(late, r.report.settleUs);
        EXPECT_TRUE(again.report.ok);
        EXPECT_EQ(again.report.settleUs, r.report.settleUs) << "the settle that works stays the one to use: "
                                                            << again.report.verdict;
        EXPECT_TRUE(again.report.atOnce) << again.report.verdict;
    }
}

}  // namespace
