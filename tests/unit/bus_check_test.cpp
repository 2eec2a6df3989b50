// SPDX-License-Identifier: MIT
// The idle check before a START on the simulated fixture: a clean bus, a
// CTS that is not connected, SDA held low, and a bus left mid-transaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "lib/bus_check.h"
#include "lib/port.h"
#include "platform/serial/bus_wiring.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"

namespace {

using platform::SimFixture;

TEST(BusCheck, IdleOrTheFaultInWords) {
    struct Case {
        const char* name;
        SimFixture::Config fixture;
        uint8_t linesBefore;  // the line code the check starts from
        bool idle;
    };
    const std::string fault = "bus not idle: SDA reads low: stuck low, or CTS not connected";
    using namespace platform::line_code;
    const Case cases[] = {
        {"clean bus", {}, kDataHighClockHigh, true},
        {"clean bus with the lines off", {}, kDataLowClockLow, true},
        {"clean bus left with the clock low", {}, kDataHighClockLow, true},
        {"CTS not connected", {.ctsStuck = false}, kDataHighClockHigh, false},
        {"SDA stuck low", {.sdaStuckLow = true}, kDataHighClockHigh, false},
        {"no expander: the bus alone counts", {.expanderPresent = false}, kDataHighClockHigh, true},
    };
    for (const Case& c : cases) {
        SimFixture sim(platform::Recorded(c.fixture));
        platform::ScriptedSession session(sim, sim.clock());
        UsePort(1);
        PortWrite(platform::kModemControl, c.linesBefore);
        sim.clearLog();
        const std::optional<std::string> why = BusNotIdle();
        EXPECT_EQ(!why.has_value(), c.idle) << c.name << ": " << why.value_or("idle");
        if (why) {
            EXPECT_EQ(*why, fault) << c.name;
        }
        EXPECT_TRUE(sim.rts() && sim.dtr()) << c.name << ": both lines are released";
        int ctsReads = 0;
        for (const SimFixture::Access& a : sim.log()) ctsReads += a.write ? 0 : 1;
        if (c.idle) {
            EXPECT_EQ(ctsReads, 1) << c.name << ": one CTS read";
        } else {
            EXPECT_GT(ctsReads, 1) << c.name << ": SDA low is watched for a lagging CTS before it is called a fault";
        }
        for (const std::string& e : sim.events())
            EXPECT_EQ(e.find("START"), std::string::npos) << c.name << ": the check made " << e;
    }
}

// A CTS 2 ms behind SDA after a transaction that ended with SDA low reads
// low at the check, then rises: that is named a lag with its cure, not a fault.
TEST(BusCheck, ALaggingCtsIsToldFromAStuckLine) {
    SimFixture sim(platform::Recorded({.ctsDelayUs = 2000}));
    platform::ScriptedSession session(sim, sim.clock());
    UsePort(1);
    PortWrite(platform::kModemControl, platform::line_code::kDataLowClockHigh);
    sim.waitUs(5000);
    const std::optional<std::string> why = BusNotIdle();
    ASSERT_TRUE(why.has_value());
    // The lag as the check's own clock saw it: 2000 us, give or take a read.
    unsigned lag = 0, settle = 0;
    ASSERT_EQ(std::sscanf(why->c_str(), "bus not idle: SDA read low, then high after %u us: CTS lags DTR; a settle of %u us",
                          &lag, &settle),
              2)
        << *why;
    EXPECT_NEAR(lag, 2000, 20) << *why;
    EXPECT_EQ(settle, (lag * 3 / 2 + 9) / 10 * 10) << *why;
    SimFixture open(platform::Recorded({.ctsStuck = false}));
    platform::ScriptedSession other(open, open.clock());
    UsePort(1);
    EXPECT_EQ(BusNotIdle().value_or("idle"), "bus not idle: SDA reads low: stuck low, or CTS not connected");
}

}  // namespace
