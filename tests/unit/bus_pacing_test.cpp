// SPDX-License-Identifier: MIT
// Bus pacing on a port that costs nothing: every named timing of the bus,
// measured on the recorded arrival times of the line changes, is at least
// the expander's 5 us (data setup at least the standard's 250 ns).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "support/bus_timings.h"
#include "support/harness.h"

namespace {

// Notes when each access reached the port; every byte counts as acknowledged.
class TimedPort final : public platform::PortIo {
public:
    void idle() override {}
    void close() override {}
    struct Access {
        uint64_t ns;
        uint16_t address;
        uint8_t value;
    };
    void out(uint16_t address, uint8_t value) override { log.push_back({platform::MonotonicNanos(), address, value}); }
    uint8_t in(uint16_t address) override {
        log.push_back({platform::MonotonicNanos(), address, 0});
        return 0;
    }
    std::vector<Access> log;
};

TEST(BusPacing, EveryNamedTimingOfTransactionsLastsItsMinimum) {
    TimedPort port;
    auto paced = platform::MakePacedPort(port, platform::RealClock());
    auto r = platform::RunFlow([] {
        PortBase = 0x3F8;
        BusIdle();
        ExpanderWrite(0x55);
        ExpanderWrite(0xAA);
        ExpanderRead();
        // A repeated START and a read that acknowledges.
        std::vector<BusMessage> messages{{false, 0x50, {0x00}}, {true, 0x50, std::vector<uint8_t>(2)}};
        Transfer(messages);
        LinesOn();  // the break bit is no bus line
    }, *paced, {});
    ASSERT_EQ(r.exitCode, 0) << r.failure;

    std::vector<platform::TimedLineAccess> lines;
    for (const TimedPort::Access& a : port.log)
        if (a.address == 0x3FE || a.address == 0x3FC) lines.push_back({a.ns, a.address == 0x3FE, a.value});
    const auto shortest = platform::ShortestBusTimings(lines);
    for (const auto& [name, ns] : platform::kBusTimingMinimumNs) {
        ASSERT_TRUE(shortest.count(name)) << name << " never occurred";
        EXPECT_GE(shortest.at(name), ns) << name;
    }
    // Shortest phases (ns) for the record, as properties of the test in the XML
    // report: --gtest_filter=BusPacing* --gtest_output=xml:FILE.
    for (const auto& [name, ns] : shortest) RecordProperty(name, static_cast<int>(ns));
}

}  // namespace
