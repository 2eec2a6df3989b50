// SPDX-License-Identifier: MIT
// Bus pacing on the tty path, where a write that changes no line sends no
// ioctl: every named bus timing, measured on the times the ioctls reached
// the emulated device, still lasts its minimum.
#include <sys/ioctl.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/bus.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "app/options.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "sim/sim_fixture.h"
#include "support/bus_timings.h"
#include "support/harness.h"
#include "tests/umockdev/emulated_tty_test.h"

namespace {

using TtyPacing = tty_test::EmulatedTtyTest;

TEST_F(TtyPacing, EveryNamedTimingLastsItsMinimumWithIdleWritesSkipped) {
    platform::SimFixture sim(platform::Recorded());
    tty().driveFixture(sim, 0x3F8);
    app::Options options;
    options.device = tty().path();
    app::PortStack stack = app::BuildPortStack(options);
    const auto r = platform::RunFlow([] {
        PortBase = 0x3F8;
        BusIdle();
        // Runs of equal bits (0x00, 0xFF) are where idle writes were skipped.
        for (const int v : {0x00, 0x55, 0xAA, 0xFF}) {
            ExpanderWrite(static_cast<uint8_t>(v));
            ExpanderRead();
        }
        // A repeated START and a read that acknowledges: eight events as well.
        std::vector<BusMessage> messages{{false, 0x20, {0x55}}, {true, 0x20, std::vector<uint8_t>(2)}};
        Transfer(messages);
    }, stack.port(), {}, options);
    ASSERT_EQ(r.exitCode, 0) << r.failure;
    ASSERT_EQ(sim.events().size(), 5u * 8u) << "every transaction ran";

    const auto shortest = platform::ShortestBusTimings(tty().lineAccesses());
    for (const auto& [name, ns] : platform::kBusTimingMinimumNs) {
        ASSERT_TRUE(shortest.count(name)) << name << " never occurred";
        EXPECT_GE(shortest.at(name), ns) << name;
    }
    // Shortest phases (ns) for the record, as properties of the test in the XML
    // report: --gtest_filter=TtyPacing* --gtest_output=xml:FILE (under umockdev-wrapper).
    for (const auto& [name, ns] : shortest) RecordProperty(name, static_cast<int>(ns));
}

}  // namespace
