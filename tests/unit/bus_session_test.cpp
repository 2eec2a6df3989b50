// SPDX-License-Identifier: MIT
// Two bus sessions in one process, each on its own simulated fixture: the
// tools' globals and transactions act on the session in progress only, one
// after the other on one thread and side by side on two.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/bus_session.h"
#include "lib/bus.h"
#include "lib/globals.h"
#include "lib/port.h"

namespace {

app::Options Simulated(uint8_t inputs, uint8_t address) {
    app::Options o;
    o.backend = app::Backend::Simulate;
    o.simInputs = inputs;
    o.simAddress = address;
    o.address = address;
    return o;
}

TEST(BusSession, TwoSessionsKeepTheirOwnGlobalsAndFixtures) {
    app::BusSession a(Simulated(0x0F, 0x20)), b(Simulated(0xF0, 0x3A));
    {
        SessionScope current(a.session());
        EXPECT_EQ(PortBase, 0) << "a new session starts with no port";
        UsePort(1);
        NoAnswerReaction = [] { throw std::logic_error("a's reaction ran"); };
        BusIdle();
        EXPECT_TRUE(ExpanderWrite(0xFF));
    }
    {
        SessionScope current(b.session());
        EXPECT_EQ(PortBase, 0) << "b sees none of a's globals";
        EXPECT_EQ(NoAnswerReaction, nullptr);
        EXPECT_EQ(ExpanderAddress, 0x3A) << "the address b's options gave";
        UsePort(2);
        BusIdle();
        EXPECT_TRUE(ExpanderWrite(0x3C));
        // Nobody at a's address on b's bus, and a's reaction is not b's.
        ExpanderAddress = 0x20;
        EXPECT_FALSE(ExpanderWrite(0x00));
        ExpanderAddress = 0x3A;
    }
    {
        SessionScope current(a.session());
        EXPECT_EQ(PortBase, 0x3F8);
        EXPECT_EQ(ExpanderAddress, 0x20);
        EXPECT_EQ(ExpanderRead(), 0x0F) << "a's latch 0xFF AND a's inputs";
    }
    {
        SessionScope current(b.session());
        EXPECT_EQ(PortBase, 0x2F8);
        EXPECT_EQ(ExpanderRead(), 0x30) << "b's latch 0x3C AND b's inputs";
    }
    EXPECT_EQ(a.fixture()->latch(), 0xFF);
    EXPECT_EQ(b.fixture()->latch(), 0x3C);
    EXPECT_THROW(ThisSession(), std::logic_error) << "no session is left current";
}

TEST(BusSession, TwoThreadsRunTwoSessionsAtOnce) {
    constexpr int kPairs = 2000;
    struct Run {
        uint8_t inputs;
        uint8_t address;
        int wrong = 0;
    };
    std::vector<Run> runs{{0x5A, 0x21}, {0xA5, 0x38}};
    std::vector<std::thread> threads;
    for (Run& run : runs) {
        threads.emplace_back([&run] {
            app::BusSession bus(Simulated(run.inputs, run.address));
            SessionScope current(bus.session());
            UsePort(1);
            BusIdle();
            for (int i = 0; i < kPairs; ++i) {
                const auto v = static_cast<uint8_t>(i);
                bool answered = false;
                if (!ExpanderWrite(v) || ExpanderRead(&answered) != (v & run.inputs) || !answered) ++run.wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Run& run : runs) EXPECT_EQ(run.wrong, 0) << "inputs " << int{run.inputs};
}

TEST(BusSession, AnOuterLayerOfTheCallersCarriesTheSessionsAccesses) {
    // Counts what passes, and passes it down to the stack.
    struct Counting final : platform::PortLayer {
        using PortLayer::PortLayer;
        void out(uint16_t address, uint8_t value) override {
            ++count;
            PortLayer::out(address, value);
        }
        uint8_t in(uint16_t address) override {
            ++count;
            return PortLayer::in(address);
        }
        int count = 0;
    };
    Counting* counting = nullptr;
    app::BusSession bus(Simulated(0x3C, 0x20), 0, [&](platform::PortIo& top) {
        auto layer = std::make_unique<Counting>(top);
        counting = layer.get();
        return layer;
    });
    ASSERT_NE(counting, nullptr);
    SessionScope current(bus.session());
    UsePort(1);
    BusIdle();
    EXPECT_TRUE(ExpanderWrite(0xFF));
    EXPECT_EQ(ExpanderRead(), 0x3C) << "the fixture below the layer answered";
    EXPECT_GT(counting->count, 50) << "every access of a transaction goes through the layer";
    EXPECT_EQ(&bus.session().port(), counting);
}

}  // namespace
