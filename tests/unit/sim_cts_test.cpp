// SPDX-License-Identifier: MIT
// The simulated adapter's CTS when it is not a plain echo of the data line:
// reported late (ctsDelayUs, in virtual time) or stuck at one level.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/sim_fixture.h"

namespace platform {
namespace {

bool Cts(SimFixture& f) { return (f.in(0x3FE) & kMsrCts) != 0; }

TEST(SimCts, ALateCtsShowsTheDataLineAsItWasThatLongAgo) {
    SimFixture f(SimFixture::Config{.ctsDelayUs = 100});
    f.out(0x3FC, 0x03);  // data high at t = 5
    EXPECT_FALSE(Cts(f)) << "10 us later CTS still shows the power-up level";
    f.waitUs(89);
    EXPECT_FALSE(Cts(f)) << "at t = 104 the report is from t = 4";
    EXPECT_TRUE(Cts(f)) << "at t = 109 the report is from t = 9";
    f.out(0x3FC, 0x02);  // data low at t = 114
    f.out(0x3FC, 0x03);  // high again at t = 119: a pulse shorter than the delay
    f.waitUs(90);
    EXPECT_FALSE(Cts(f)) << "at t = 214 the pulse shows, 100 us late";
    EXPECT_TRUE(Cts(f)) << "at t = 219 it has passed";
}

TEST(SimCts, AStuckCtsReadsItsLevelWhateverTheBusDoes) {
    for (const bool level : {false, true}) {
        SimFixture f(SimFixture::Config{.ctsStuck = level});
        for (const int code : {0x00, 0x01, 0x02, 0x03}) {
            f.out(0x3FC, static_cast<uint8_t>(code));
            EXPECT_EQ(Cts(f), level) << "stuck at " << level << ", line code " << code;
        }
        EXPECT_TRUE(f.sda()) << "the wire itself still follows DTR";
    }
}

}  // namespace
}  // namespace platform
