// SPDX-License-Identifier: MIT
// The bus-master contract's cases.
#include "support/bus_master_contract.h"

#include <gtest/gtest.h>

#include "app/bus_service.h"

#include <optional>
#include <string>

namespace platform {

namespace {

using Bytes = std::vector<uint8_t>;

BusMessage W(uint8_t address, Bytes data) { return {.read = false, .address = address, .data = std::move(data)}; }
BusMessage R(uint8_t address, size_t count) { return {.read = true, .address = address, .data = Bytes(count)}; }
template <class F>
BusMessage With(BusMessage m, F set) {
    set(m);
    return m;
}

constexpr uint8_t kSmbus = 0x05, kEeprom = 0x50, kNobody = 0x33, kExpander = 0x20;

struct Case {
    const char* name;
    std::vector<BusMessage> messages;
    BusFault fault = BusFault::None;
    BusPosition stoppedAt = {};
    std::optional<BusPosition> firstNak = std::nullopt;
    std::vector<Bytes> reads = {};  // the read messages' data, in order
};

}  // namespace

std::vector<std::string> ContractBusOptions() { return {"--sim-smbus=0x05", "--sim-eeprom=0x50"}; }

void CheckBusMasterContract(const TransferFn& transfer) {
    const Case cases[] = {
        {"a write, then its bytes read back after a repeated START",
         {W(kSmbus, {0x40, 1, 2, 3}), W(kSmbus, {0x40}), R(kSmbus, 3)}, BusFault::None, {}, std::nullopt, {{1, 2, 3}}},
        {"a read of the expander's pins", {R(kExpander, 2)}, BusFault::None, {}, std::nullopt, {{0xFF, 0xFF}}},
        {"a NAK at the address ends the transfer there",
         {W(kNobody, {1}), W(kSmbus, {0x41, 9})}, BusFault::NoAnswer, {0, 0}, BusPosition{0, 0}},
        {"a NAK at a data byte (a block count of 0)",
         {W(kSmbus, {0xC0, 0, 7})}, BusFault::NoAnswer, {0, 2}, BusPosition{0, 2}},
        {"a NAK ignored goes on to the next message",
         {With(W(kNobody, {1}), [](BusMessage& m) { m.ignoreNak = true; }), W(kSmbus, {0x44}), R(kSmbus, 1)},
         BusFault::None, {}, BusPosition{0, 0}, {{0x44}}},
        {"a receive-length read takes its count from the first byte",
         {W(kSmbus, {0xC1}), With(R(kSmbus, 1), [](BusMessage& m) { m.recvLen = true; })},
         BusFault::None, {}, std::nullopt, {{4, 0xC1, 0xC2, 0xC3, 0xC4}}},
        {"a receive-length count outside 1..32 ends it (an erased EEPROM says 0xFF)",
         {W(kEeprom, {0}), With(R(kEeprom, 1), [](BusMessage& m) { m.recvLen = true; })},
         BusFault::BadLength, {1, 1}},
        {"a zero-length write: the address alone", {W(kSmbus, {})}, BusFault::None},
        {"a message without a START goes on with the bytes of the one before",
         {W(kSmbus, {0x48}), With(W(kSmbus, {5, 6}), [](BusMessage& m) { m.noStart = true; }), W(kSmbus, {0x48}),
          R(kSmbus, 2)},
         BusFault::None, {}, std::nullopt, {{5, 6}}},
        {"a read that acknowledges its last byte goes on in a read without a START",
         {W(kSmbus, {0x4C}), With(R(kSmbus, 1), [](BusMessage& m) { m.ackLast = true; }),
          With(R(kSmbus, 2), [](BusMessage& m) { m.noStart = true; })},
         BusFault::None, {}, std::nullopt, {{0x4C}, {0x4D, 0x4E}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BusMessage> messages = c.messages;
        const TransferResult r = transfer(messages);
        EXPECT_EQ(r.fault, c.fault);
        if (c.fault != BusFault::None) {
            EXPECT_EQ(r.stoppedAt, c.stoppedAt);
        }
        EXPECT_EQ(r.firstNak.has_value(), c.firstNak.has_value());
        if (r.firstNak && c.firstNak) {
            EXPECT_EQ(*r.firstNak, *c.firstNak);
        }
        if (c.fault != BusFault::None) continue;
        std::vector<Bytes> reads;
        for (const BusMessage& m : messages)
            if (m.read) reads.push_back(m.data);
        EXPECT_EQ(reads, c.reads);
    }
}

void CheckBusMasterContract(app::BusService& bus) {
    bus.open();
    CheckBusMasterContract([&](std::vector<BusMessage>& messages) {
        TransferResult r;
        bus.call([&] { r = bus.transfer(messages); });
        return r;
    });
}

}  // namespace platform
