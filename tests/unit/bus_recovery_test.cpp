// SPDX-License-Identifier: MIT
// A transaction cut short after any of its line changes, then the bus
// recovered: the next transactions run, whatever the slave was doing at the
// cut (receiving a bit, acknowledging, or driving a 0 of its byte).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/bus_recovery.h"
#include "lib/port.h"
#include "platform/serial/port_io.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"

namespace {

using platform::SimFixture;

// Passes accesses down until the cut, then throws at each.
struct Cut {};
class CuttingPort final : public platform::PortLayer {
public:
    using PortLayer::PortLayer;
    void out(uint16_t address, uint8_t value) override {
        pass();
        PortLayer::out(address, value);
    }
    uint8_t in(uint16_t address) override {
        pass();
        return PortLayer::in(address);
    }
    void cutAfter(int accesses) { left_ = accesses; }
    void uncut() { left_ = -1; }
    int count() const { return count_; }

private:
    void pass() {
        if (left_ == 0) throw Cut{};
        if (left_ > 0) --left_;
        ++count_;
    }
    int left_ = -1;
    int count_ = 0;
};

TEST(BusRecovery, TheNextTransactionsRunAfterACutAnywhere) {
    struct Case {
        const char* name;
        std::function<void()> transaction;
    };
    // The expander's latch is 0x00 before each: a read drives SDA low on every bit.
    const Case cases[] = {
        {"a write", [] { ExpanderWrite(0xA5); }},
        {"a read", [] { ExpanderRead(); }},
        {"an address probe", [] { AddressAnswers(0x20); }},
    };
    for (const Case& c : cases) {
        // How many accesses the whole transaction makes.
        int whole = 0;
        {
            SimFixture sim;
            CuttingPort port(sim);
            platform::ScriptedSession session(port, sim.clock());
            UsePort(1);
            BusIdle();
            const int before = port.count();
            c.transaction();
            whole = port.count() - before;
        }
        ASSERT_GT(whole, 20) << c.name;
        for (int cut = 0; cut < whole; ++cut) {
            SimFixture sim;
            CuttingPort port(sim);
            platform::ScriptedSession session(port, sim.clock());
            UsePort(1);
            BusIdle();
            ASSERT_TRUE(ExpanderWrite(0x00));
            port.cutAfter(cut);
            EXPECT_THROW(c.transaction(), Cut) << c.name << " cut after " << cut;
            port.uncut();
            RecoverBus();
            const std::string where = std::string(c.name) + " cut after " + std::to_string(cut) + " accesses";
            EXPECT_TRUE(sim.sda() && sim.scl()) << where << ": the bus is idle after the recovery";
            EXPECT_TRUE(ExpanderWrite(0x5A)) << where;
            EXPECT_EQ(ExpanderRead(), 0x5A) << where;
        }
    }
}

TEST(BusRecovery, OnAnIdleBusItIsAStopAlone) {
    SimFixture sim(platform::Recorded());
    platform::ScriptedSession session(sim, sim.clock());
    UsePort(1);
    BusIdle();
    RecoverBus();
    EXPECT_EQ(sim.events(), std::vector<std::string>{"STOP"});
    EXPECT_TRUE(sim.sda() && sim.scl());
}

}  // namespace
