// SPDX-License-Identifier: MIT
// Combined transfers: their line codes (repeated START, a read that
// acknowledges all but its last byte), where an unanswered byte ends them,
// and the simulated expander following them edge by edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "sim/sim_fixture.h"
#include "platform/serial/uart.h"
#include "support/harness.h"

namespace {

// Modem-control writes as their codes, status reads as "r"; every status
// read answers the next of cts (CTS set: SDA high, nobody acknowledged),
// clear once they run out.
class ScriptedCtsPort final : public platform::PortIo {
public:
    explicit ScriptedCtsPort(std::deque<bool> cts = {}) : cts_(std::move(cts)) {}
    void out(uint16_t address, uint8_t value) override {
        traffic += address == 0x3FC ? static_cast<char>('0' + value) : '?';
    }
    uint8_t in(uint16_t) override {
        traffic += 'r';
        if (cts_.empty()) return 0;
        const bool set = cts_.front();
        cts_.pop_front();
        return set ? platform::kMsrCts : 0;
    }
    void idle() override {}
    void close() override {}
    std::string traffic;

private:
    std::deque<bool> cts_;
};

std::string NoBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

int reactions = 0;
void CountReaction() { ++reactions; }

// The transfer from the idle bus in a session of its own on port, COM1,
// with a reaction that only counts.
TransferResult TransferOn(platform::PortIo& port, std::vector<BusMessage>& messages) {
    platform::ScriptedSession session(port, platform::RealClock());
    UsePort(1);
    NoAnswerReaction = CountReaction;
    BusIdle();
    return Transfer(messages);
}

TEST(Transfer, LineCodesOfAWriteJoinedToARead) {
    ScriptedCtsPort port;
    std::vector<BusMessage> messages{{false, 0x50, {0x9A}}, {true, 0x50, std::vector<uint8_t>(2)}};
    const TransferResult r = TransferOn(port, messages);
    EXPECT_TRUE(r.ok());
    // Each bit d is d, d+2, d; an acknowledge clock 1 3 r 1; a received bit 3 r 1.
    // The START reads CTS once, with SDA low: a CTS that lags shows up there.
    EXPECT_EQ(port.traffic, NoBlanks("3 2r0"                               // idle, START
                                     " 131 020 131 020 020 020 020 020  13r1"  // 0xA0
                                     " 131 020 020 131 131 020 131 020  13r1"  // 0x9A
                                     " 1320"                                // repeated START
                                     " 131 020 131 020 020 020 020 131  13r1"  // 0xA1
                                     "1 3r1 3r1 3r1 3r1 3r1 3r1 3r1 3r1"    // a byte read
                                     " 020"                                 // acknowledged
                                     "1 3r1 3r1 3r1 3r1 3r1 3r1 3r1 3r1"    // the last byte read
                                     " 131"                                 // not acknowledged
                                     " 023"));                              // STOP
    EXPECT_EQ(messages[1].data, (std::vector<uint8_t>{0x00, 0x00})) << "CTS clear: SDA read low";
}

TEST(Transfer, AnUnansweredByteEndsTheTransferWithAStop) {
    struct Case {
        const char* name;
        std::deque<bool> cts;  // the acknowledge reads, in order (true: not acknowledged)
        bool ok;
        size_t message, byte;
    };
    const Case cases[] = {
        {"the first address", {true}, false, 0, 0},
        {"the second data byte", {false, false, true}, false, 0, 2},
        {"the address after the repeated START", {false, false, false, false, true}, false, 1, 0},
        {"everything answered", {}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<bool> cts = c.cts;
        cts.push_front(false);  // the START's own read: SDA low, CTS in step
        ScriptedCtsPort port(cts);
        reactions = 0;
        std::vector<BusMessage> messages{{false, 0x50, {1, 2, 3}}, {true, 0x48, std::vector<uint8_t>(1)}};
        const TransferResult r = TransferOn(port, messages);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.stoppedAt.message, c.message);
        EXPECT_EQ(r.stoppedAt.byte, c.byte);
        EXPECT_EQ(reactions, 0) << "the caller decides what an unanswered byte means";
        const size_t reads = std::count(port.traffic.begin(), port.traffic.end(), 'r');
        if (c.ok) {
            EXPECT_EQ(reads, 1u + 5u + 8u) << "the START's read, five acknowledges and a byte read";
        } else {
            EXPECT_EQ(reads, cts.size()) << port.traffic;
            // The clock falls after the unanswered acknowledge, then the STOP.
            EXPECT_EQ(port.traffic.substr(port.traffic.rfind('r') + 1), "1023") << port.traffic;
        }
        EXPECT_EQ(port.traffic.substr(port.traffic.size() - 3), "023") << "one STOP at the end";
    }
}

TEST(Transfer, BadMessagesAreRefusedBeforeTheBusIsTouched) {
    struct Case {
        const char* name;
        std::vector<BusMessage> messages;
        const char* error;
    };
    const Case cases[] = {
        {"an 8-bit address", {{false, 0x50, {0}}, {false, 0xA0, {0}}},
         "message 2: address 0xA0 is not a 7-bit address (0x00..0x7F)"},
        {"a read of no bytes", {{true, 0x50, {}}}, "message 1: a read of no bytes cannot end on the bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCtsPort port;
        std::vector<BusMessage> messages = c.messages;
        try {
            TransferOn(port, messages);
            ADD_FAILURE() << "accepted";
        } catch (const BusError& e) {
            EXPECT_EQ(e.fault(), BusFault::BadArgument);
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(port.traffic, "3") << "only the idle bus before it";
    }
    ScriptedCtsPort port;
    std::vector<BusMessage> none;
    EXPECT_TRUE(TransferOn(port, none).ok());
    EXPECT_EQ(port.traffic, "3") << "no messages, nothing sent";
}

TEST(Transfer, TheSimulatedExpanderFollowsRepeatedStartsAndAcknowledgedReads) {
    platform::SimFixture f(platform::Recorded({0x7E, true}));
    std::vector<BusMessage> messages{
        {false, 0x20, {0xC3}}, {true, 0x20, std::vector<uint8_t>(3)}, {true, 0x21, std::vector<uint8_t>(1)}};
    const TransferResult r = TransferOn(f, messages);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.stoppedAt.message, 2u) << "nobody at 0x21";
    EXPECT_EQ(r.stoppedAt.byte, 0u);
    EXPECT_EQ(messages[1].data, (std::vector<uint8_t>{0x42, 0x42, 0x42})) << "the pins: latch 0xC3 AND inputs 0x7E";
    EXPECT_EQ(f.events(), (std::vector<std::string>{"START", "ADDR 0x40 ACK", "WRITE 0xC3 ACK", "REPEATED START",
                                                    "ADDR 0x41 ACK", "READ 0x42 ACK", "READ 0x42 ACK",
                                                    "READ 0x42 NACK", "REPEATED START", "ADDR 0x43 NACK", "STOP"}));
    EXPECT_TRUE(f.sda() && f.scl()) << "the bus is idle again";
}

}  // namespace
