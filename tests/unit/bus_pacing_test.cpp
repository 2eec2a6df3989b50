// Bus pacing on a port that costs nothing: every named timing of the bus,
// measured on the recorded arrival times of the line changes, is at least
// the expander's 5 us (data setup at least the standard's 250 ns).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "platform/clock.h"
#include "platform/serial/backends.h"
#include "support/harness.h"

namespace {

// Notes when each access reached the port; every byte counts as acknowledged.
class TimedPort final : public platform::PortIo {
public:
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

// The shortest of each named timing in a recording, in nanoseconds. A write
// that moves both lines acts as the bus sees it: the clock falls first and
// rises last.
std::map<std::string, uint64_t> ShortestTimings(const std::vector<TimedPort::Access>& log) {
    std::map<std::string, uint64_t> shortest;
    auto note = [&](const char* name, uint64_t from, uint64_t to) {
        const uint64_t d = to - from;
        auto [it, fresh] = shortest.emplace(name, d);
        if (!fresh) it->second = std::min(it->second, d);
    };
    bool known = false, sda = false, scl = false;
    uint64_t sclRose = 0, sclFell = 0, sdaLowChange = 0, started = 0, stopped = 0;
    bool haveStop = false, haveStart = false;
    for (const TimedPort::Access& a : log) {
        if (a.address == 0x3FE) {
            note("SDA sampled after the clock rise", sclRose, a.ns);
            continue;
        }
        if (a.address != 0x3FC) continue;
        const bool newSda = (a.value & platform::kMcrDtr) != 0, newScl = (a.value & platform::kMcrRts) != 0;
        if (!known) {
            known = true;
            sda = newSda, scl = newScl;
            sclRose = sclFell = sdaLowChange = a.ns;
            continue;
        }
        if (scl && !newScl) {
            note("clock high", sclRose, a.ns);
            if (haveStart && started > sclRose) note("START hold", started, a.ns);
            sclFell = a.ns;
            scl = false;
        }
        if (sda != newSda) {
            if (scl) {
                if (newSda) {
                    note("STOP setup", sclRose, a.ns);
                    stopped = a.ns, haveStop = true;
                } else {
                    note("START setup", sclRose, a.ns);
                    if (haveStop) note("bus free", stopped, a.ns);
                    started = a.ns, haveStart = true;
                }
            } else {
                sdaLowChange = a.ns;
            }
            sda = newSda;
        }
        if (!scl && newScl) {
            note("clock low", sclFell, a.ns);
            note("data setup", std::max(sdaLowChange, sclFell), a.ns);
            sclRose = a.ns;
            scl = true;
        }
    }
    return shortest;
}

TEST(BusPacing, EveryNamedTimingOfTransactionsLastsItsMinimum) {
    TimedPort port;
    auto paced = platform::MakePacedPort(port);
    auto r = platform::RunFlow([] {
        PortBase = 0x3F8;
        BusIdle();
        ExpanderWrite(0x55);
        ExpanderWrite(0xAA);
        ExpanderRead();
        LinesOn();  // the break bit is no bus line
    }, *paced, {});
    ASSERT_EQ(r.exitCode, 0) << r.failure;

    const std::map<std::string, uint64_t> minimum = {
        {"clock high", 5000}, {"clock low", 5000},  {"START setup", 5000}, {"START hold", 5000},
        {"STOP setup", 5000}, {"bus free", 5000},   {"data setup", 250},   {"SDA sampled after the clock rise", 5000},
    };
    const auto shortest = ShortestTimings(port.log);
    for (const auto& [name, ns] : minimum) {
        ASSERT_TRUE(shortest.count(name)) << name << " never occurred";
        EXPECT_GE(shortest.at(name), ns) << name;
    }
    // Shortest phases for the record (run with --gtest_filter=BusPacing* to see them).
    for (const auto& [name, ns] : shortest) RecordProperty(name, static_cast<int>(ns));
}

}  // namespace
