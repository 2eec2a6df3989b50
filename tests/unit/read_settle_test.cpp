// SPDX-License-Identifier: MIT
// Read-back settle against an adapter that reports CTS late: the simulated
// fixture's --sim-cts-delay makes pcfctl read wrong values, and a --settle at
// least as long makes them right again, waiting in the fixture's virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/port.h"
#include "base/clock.h"
#include "app/options.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "platform/serial/backends.h"
#include "support/harness.h"
#include "tools/pcfctl/pcfctl.h"

namespace platform {
namespace {

using namespace app;

// The shortest time from a line change to the status read after it, in the
// fixture's log.
uint64_t ShortestChangeToRead(const SimFixture& sim) {
    uint64_t shortest = UINT64_MAX, changed = 0;
    int lines = -1;
    for (const SimFixture::Access& a : sim.log()) {
        if (a.write && RegisterOffset(a.address) == kModemControl && a.value != lines) {
            lines = a.value;
            changed = a.timeUs;
        } else if (!a.write && lines >= 0) {
            shortest = std::min(shortest, a.timeUs - changed);
        }
    }
    return shortest;
}

TEST(ReadSettle, ASettleAsLongAsTheAdaptersDelayReadsTheRightValues) {
    struct Case {
        unsigned ctsDelayUs;
        unsigned settleUs;
        bool right;
    };
    const Case cases[] = {
        {0, 0, true},
        {50, 0, false},
        {50, 20, false},  // shorter than the delay: still the old level
        {50, 50, true},
        {50, 400, true},
        {1000, 1000, true},
    };
    for (const Case& c : cases) {
        const std::string name =
            "--sim-cts-delay=" + std::to_string(c.ctsDelayUs) + " --settle=" + std::to_string(c.settleUs);
        const ParseResult parsed = ParseOptions(kPcfctlInfo, {"--simulate", "--sim-inputs=0x7F",
                                                              "--sim-cts-delay=" + std::to_string(c.ctsDelayUs),
                                                              "--settle=" + std::to_string(c.settleUs)});
        ASSERT_TRUE(parsed.options) << parsed.error;
        PortStack stack = BuildPortStack(*parsed.options, kTestHistory);
        const RunResult r = RunFlow(PcfctlMain, stack.port(), Keys("1170\r5\r"), *parsed.options);
        ASSERT_TRUE(r.waitingForKey) << name << "\n" << Dump(r.screen);
        // The fixture itself always took and sent the right bytes.
        const SimFixture& sim = *stack.fixture();
        EXPECT_EQ(sim.latch(), 5) << name;
        const std::vector<std::string> right = {"vystupni bajt    170", "vstup = 42", "vystupni bajt    5",
                                                "vstup = 5"};
        bool allRight = true;
        for (size_t i = 0; i < right.size(); ++i) allRight = allRight && Row(r, static_cast<int>(i) + 1) == right[i];
        EXPECT_EQ(allRight, c.right) << name << "\n" << Dump(r.screen);
        EXPECT_GE(ShortestChangeToRead(sim), c.settleUs) << name << ": every read waits the settle after a change";
    }
}

// Notes when each access arrived, in real time.
class TimedPort final : public PortIo {
public:
    void idle() override {}
    void close() override {}
    void out(uint16_t, uint8_t value) override { log.push_back({MonotonicNanos(), true, value}); }
    uint8_t in(uint16_t) override {
        log.push_back({MonotonicNanos(), false, 0});
        return 0;
    }
    struct Access {
        uint64_t ns;
        bool write;
        uint8_t value;
    };
    std::vector<Access> log;
};

TEST(ReadSettle, OnRealLinesTheSettlePassesOnTheClockAfterTheLastChange) {
    TimedPort port;
    auto settled = MakeSettlingPort(port, 2000, RealClock());
    settled->out(0x3FC, 0x03);
    settled->in(0x3FE);
    settled->out(0x3FC, 0x01);
    settled->out(0x3FB, 0x40);  // the break is no bus line: the settle counts from the change before
    settled->in(0x3FE);
    ASSERT_EQ(port.log.size(), 5u);
    EXPECT_GE(port.log[1].ns - port.log[0].ns, 2000000u);
    EXPECT_GE(port.log[4].ns - port.log[2].ns, 2000000u);
}

}  // namespace
}  // namespace platform
