// SPDX-License-Identifier: MIT
// Combined transfers against the chips on the simulated bus: a 24C02
// EEPROM (word address, pages that wrap, the write cycle and acknowledge
// polling) and an LM75 (pointer, 9-bit temperatures), beside the expander.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_fixture.h"
#include "sim/sim_lm75.h"
#include "support/harness.h"

namespace {

using platform::SimEeprom;
using platform::SimFixture;
using platform::SimLm75;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEeprom = 0x50;
constexpr uint8_t kSensor = 0x48;

BusMessage W(uint8_t address, Bytes data) { return {false, address, std::move(data)}; }
BusMessage R(uint8_t address, size_t count) { return {true, address, Bytes(count)}; }

std::string Describe(const TransferResult& r) {
    return r.ok() ? "ok" : "message " + std::to_string(r.stoppedAt.message) + " byte " + std::to_string(r.stoppedAt.byte);
}

// The expander at 0x20, an EEPROM and an LM75 on one simulated bus, in a
// session of its own on COM1 from the idle bus.
struct Bench {
    explicit Bench(SimEeprom::Contents contents = Erased(), double celsius = 21.5)
        : fixture(platform::Recorded()), eeprom(kEeprom, contents), sensor(kSensor, celsius),
          session(fixture, fixture.clock()) {
        fixture.attach(eeprom);
        fixture.attach(sensor);
        UsePort(1);
        BusIdle();
    }
    static SimEeprom::Contents Erased() {
        SimEeprom::Contents c;
        c.fill(0xFF);
        return c;
    }
    // The transfer; what the read messages read, one vector each.
    std::vector<Bytes> run(std::vector<BusMessage> messages, TransferResult* result = nullptr) {
        const TransferResult r = Transfer(messages);
        if (result != nullptr) *result = r;
        else EXPECT_TRUE(r.ok()) << Describe(r);
        std::vector<Bytes> read;
        for (const BusMessage& m : messages)
            if (m.read) read.push_back(m.data);
        return read;
    }
    // Acknowledge polling: the EEPROM's address alone, until it answers. The polls not answered.
    int pollUntilAnswered() {
        for (int polls = 0; polls < 1000; ++polls) {
            std::vector<BusMessage> probe{W(kEeprom, {})};
            if (Transfer(probe).ok()) return polls;
        }
        ADD_FAILURE() << "the EEPROM never answered again";
        return -1;
    }

    SimFixture fixture;
    SimEeprom eeprom;
    SimLm75 sensor;
    platform::ScriptedSession session;
};

TEST(SimEeprom, PageWriteWrapsInsideThePageAndReadsRunOnAcrossIt) {
    SimEeprom::Contents contents;
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i);
    Bench b(contents);
    // Four bytes from 0x0E: 0x0E, 0x0F, then back to the start of the page, 0x08, 0x09.
    b.run({W(kEeprom, {0x0E, 0xA1, 0xA2, 0xA3, 0xA4})});
    b.pollUntilAnswered();
    EXPECT_EQ(b.run({W(kEeprom, {0x06}), R(kEeprom, 12)}).at(0),
              (Bytes{0x06, 0x07, 0xA3, 0xA4, 0x0A, 0x0B, 0x0C, 0x0D, 0xA1, 0xA2, 0x10, 0x11}))
        << "a read crosses pages; the write stayed in its own";
    EXPECT_EQ(b.run({R(kEeprom, 2)}).at(0), (Bytes{0x12, 0x13})) << "a read without a word address goes on";
    // Nine bytes into one page: the ninth overwrites the first.
    b.run({W(kEeprom, {0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9})});
    b.pollUntilAnswered();
    EXPECT_EQ(b.run({W(kEeprom, {0x20}), R(kEeprom, 9)}).at(0), (Bytes{9, 2, 3, 4, 5, 6, 7, 8, 0x28}));
    // The last byte read is 0xFF; the next is 0x00.
    EXPECT_EQ(b.run({W(kEeprom, {0xFE}), R(kEeprom, 3)}).at(0), (Bytes{0xFE, 0xFF, 0x00}));
    EXPECT_EQ(b.eeprom.contents()[0x08], 0xA3);
}

TEST(SimEeprom, AcknowledgePollingWaitsOutTheWriteCycle) {
    Bench b;
    b.run({W(kEeprom, {0x40, 0x5A})});
    const uint64_t written = b.fixture.nowUs();
    TransferResult busy;
    b.run({W(kEeprom, {0x40}), R(kEeprom, 1)}, &busy);
    EXPECT_EQ(Describe(busy), "message 0 byte 0") << "no acknowledge inside the write cycle";
    const int polls = b.pollUntilAnswered();
    const uint64_t answered = b.fixture.nowUs();
    EXPECT_GT(polls, 1);
    EXPECT_GE(answered - written, SimEeprom::kWriteCycleUs);
    EXPECT_LT(answered - written, SimEeprom::kWriteCycleUs + 1000) << "polled every few hundred microseconds";
    EXPECT_EQ(b.run({W(kEeprom, {0x40}), R(kEeprom, 1)}).at(0), Bytes{0x5A});
    // Setting the word address writes nothing: no write cycle follows it.
    b.run({W(kEeprom, {0x41})});
    EXPECT_EQ(b.pollUntilAnswered(), 0);
    // Only a STOP starts the cycle: a repeated START after the data drops the page.
    EXPECT_EQ(b.run({W(kEeprom, {0x40, 0x77}), W(kEeprom, {0x40}), R(kEeprom, 1)}).at(0), Bytes{0x5A});
    EXPECT_EQ(b.pollUntilAnswered(), 0);
}

TEST(SimLm75, TemperaturesAreNineBitsInTwoBytes) {
    struct Case {
        double celsius;
        Bytes bytes;
    };
    const Case cases[] = {
        {21.5, {0x15, 0x80}}, {125.0, {0x7D, 0x00}}, {0.0, {0x00, 0x00}}, {-0.5, {0xFF, 0x80}},
        {-25.5, {0xE6, 0x80}}, {-55.0, {0xC9, 0x00}},
        {21.3, {0x15, 0x80}},  // measured to the nearest half degree
        {-140.0, {0xC9, 0x00}},  // the sensor's range ends at -55 and 125
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.celsius << " C");
        Bench b(Bench::Erased(), c.celsius);
        EXPECT_EQ(b.run({R(kSensor, 2)}).at(0), c.bytes) << "the pointer starts at the temperature";
        EXPECT_EQ(b.run({W(kSensor, {0x00}), R(kSensor, 4)}).at(0), (Bytes{c.bytes[0], c.bytes[1], c.bytes[0], c.bytes[1]}))
            << "a read runs on over the same register";
    }
}

TEST(SimLm75, PointerChoosesTheRegister) {
    Bench b;
    EXPECT_EQ(b.run({W(kSensor, {0x02}), R(kSensor, 2)}).at(0), (Bytes{0x4B, 0x00})) << "hysteresis: 75 C";
    EXPECT_EQ(b.run({W(kSensor, {0x03}), R(kSensor, 2)}).at(0), (Bytes{0x50, 0x00})) << "overshoot: 80 C";
    b.run({W(kSensor, {0x03, 0xE7, 0xFF})});  // -24.5 C; bits below the ninth are not kept
    b.run({W(kSensor, {0x01, 0x02})});
    b.run({W(kSensor, {0x00, 0x7F, 0x00})});  // the temperature is measured, not written
    EXPECT_EQ(b.run({W(kSensor, {0x03}), R(kSensor, 2)}).at(0), (Bytes{0xE7, 0x80}));
    EXPECT_EQ(b.run({W(kSensor, {0x01}), R(kSensor, 2)}).at(0), (Bytes{0x02, 0x02})) << "one byte, repeated";
    EXPECT_EQ(b.run({W(kSensor, {0x00}), R(kSensor, 2)}).at(0), (Bytes{0x15, 0x80}));
    EXPECT_EQ(b.run({R(kSensor, 2)}).at(0), (Bytes{0x15, 0x80})) << "the pointer stays";
}

TEST(SimChips, AMessageToAnAbsentAddressIsNotAcknowledged) {
    struct Case {
        const char* name;
        std::vector<BusMessage> messages;
        std::string result;
    };
    const Case cases[] = {
        {"alone", {W(0x51, {0x00})}, "message 0 byte 0"},
        {"after the EEPROM's word address", {W(kEeprom, {0x00}), R(0x51, 1)}, "message 1 byte 0"},
        {"the sensor's address for the EEPROM", {W(kSensor, {0x00}), R(kSensor, 2), R(0x49, 1)}, "message 2 byte 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        TransferResult r;
        b.run(c.messages, &r);
        EXPECT_EQ(Describe(r), c.result);
        EXPECT_TRUE(b.fixture.sda() && b.fixture.scl()) << "the bus is idle again";
    }
}

TEST(SimChips, TheExpanderTakesOnlyItsOwnBytes) {
    Bench b;
    EXPECT_TRUE(ExpanderWrite(0x3C));
    b.run({W(kSensor, {0x01}), W(kEeprom, {0x00, 0x11})});
    b.pollUntilAnswered();
    EXPECT_EQ(ExpanderRead(), 0x3C);
    EXPECT_EQ(b.fixture.latch(), 0x3C) << "bytes for the other chips reach no pin";
    const std::vector<std::string> events = b.fixture.events();
    const std::vector<std::string> transfer(events.begin() + 4, events.begin() + 9);
    EXPECT_EQ(transfer, (std::vector<std::string>{"START", "ADDR 0x90 NACK", "REPEATED START", "ADDR 0xA0 NACK", "STOP"}))
        << "to the expander another chip's address is a foreign one";
    EXPECT_EQ(b.eeprom.contents()[0], 0x11);
}

TEST(SimChips, TwoChipsOnOneAddressAreRefused) {
    SimFixture f;
    SimEeprom eeprom(0x50), second(0x50), atExpander(0x20);
    f.attach(eeprom);
    EXPECT_THROW(f.attach(second), std::invalid_argument);
    EXPECT_THROW(f.attach(atExpander), std::invalid_argument);
    SimFixture withoutExpander({0xFF, false});
    EXPECT_NO_THROW(withoutExpander.attach(atExpander)) << "the address is free when the expander is absent";
}

}  // namespace
