// SPDX-License-Identifier: MIT
// The simulated PCF8574 against bus sequences a real one accepts or
// rejects, driven both by the tool library's transactions and by raw line
// codes for sequences the library never sends.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "app/options.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"

namespace {

using platform::SimFixture;
using Events = std::vector<std::string>;

// A bus master of its own, line code by line code, on COM1's registers.
struct RawMaster {
    SimFixture& f;
    void code(int c) { f.out(0x3FC, static_cast<uint8_t>(c)); }
    bool sda() { return (f.in(0x3FE) & platform::kMsrCts) != 0; }
    void start() { code(3); code(2); code(0); }  // from idle or after a byte: clock low
    void stop() { code(0); code(2); code(3); }
    void bit(int d) { code(d); code(d + 2); code(d); }
    bool byte(uint8_t b) {  // true: acknowledged
        for (int i = 7; i >= 0; --i) bit((b >> i) & 1);
        code(1);
        code(3);
        const bool ack = !sda();
        code(1);
        return ack;
    }
    uint8_t read(bool ack) {
        uint8_t v = 0;
        code(1);
        for (int i = 0; i < 8; ++i) {
            code(3);
            v = static_cast<uint8_t>(v << 1 | (sda() ? 1 : 0));
            code(1);
        }
        bit(ack ? 0 : 1);
        return v;
    }
};

// The tool library's transactions on a fixture, from the idle bus on COM1,
// in a session of their own.
void OnBus(SimFixture& f, const std::function<void()>& body) {
    auto r = platform::RunFlow([&] {
        PortBase = 0x3F8;
        BusIdle();
        body();
    }, f, {});
    ASSERT_EQ(r.exitCode, 0) << r.failure;
}

TEST(SimExpander, WriteLatchesThePinsAndReadShowsLatchAndInputs) {
    struct Case {
        uint8_t written, inputs, pins;
    };
    const Case cases[] = {
        {0x55, 0xFF, 0x55},
        {0xFF, 0x0F, 0x0F},  // a pin set high reads what the outside holds
        {0x9A, 0xF0, 0x90},
        {0x00, 0xFF, 0x00},  // a pin driven low reads low whatever is outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write 0x" << std::hex << int{c.written} << " inputs 0x"
                                        << int{c.inputs});
        SimFixture f({c.inputs, true});
        EXPECT_EQ(f.latch(), 0xFF) << "power-up latch";
        OnBus(f, [&] {
            ExpanderWrite(c.written);
            EXPECT_EQ(f.latch(), c.written);
            EXPECT_EQ(f.pins(), c.pins);
            EXPECT_EQ(ExpanderRead(), c.pins);
        });
        EXPECT_TRUE(f.sda() && f.scl()) << "the bus is idle again";
    }
}

TEST(SimExpander, EventsOfAWriteAndARead) {
    SimFixture f(platform::Recorded({0xF0, true}));
    OnBus(f, [] {
        ExpanderWrite(0x3C);
        ExpanderRead();
        LinesOff();  // both lines fall at once: no START
        BusIdle();   // both rise at once: no STOP
    });
    EXPECT_EQ(f.events(), (Events{"START", "ADDR 0x40 ACK", "WRITE 0x3C ACK", "STOP", "START",
                                  "ADDR 0x41 ACK", "READ 0x30 NACK", "STOP"}));
}

TEST(SimExpander, AcknowledgeHoldsSdaFromTheEighthFallingEdgeToTheNinth) {
    SimFixture f(platform::Recorded());
    RawMaster m{f};
    m.start();
    ASSERT_TRUE(m.byte(0x40));
    for (int i = 0; i < 7; ++i) m.bit(1);  // data 0xFF, up to its last bit
    m.code(1);
    m.code(3);
    EXPECT_TRUE(f.sda()) << "the eighth clock high: still the master's bit";
    m.code(1);
    EXPECT_FALSE(f.sda()) << "after the eighth falling edge the expander pulls SDA low";
    m.code(3);
    EXPECT_FALSE(f.sda()) << "and holds it through the ninth clock";
    EXPECT_EQ(f.latch(), 0xFF);
    m.code(1);
    EXPECT_TRUE(f.sda()) << "released after the ninth falling edge";
    m.stop();
    EXPECT_EQ(f.events().back(), "STOP");
}

TEST(SimExpander, WrongAddressIsIgnoredUntilTheNextStart) {
    for (uint8_t address : {uint8_t{0x42}, uint8_t{0x4E}, uint8_t{0x20}, uint8_t{0xC0}, uint8_t{0x00}}) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << int{address});
        SimFixture f;
        RawMaster m{f};
        m.start();
        EXPECT_FALSE(m.byte(address));
        EXPECT_FALSE(m.byte(0x00)) << "data after a foreign address is not acknowledged";
        EXPECT_EQ(m.read(true), 0xFF) << "nor answered with the pins";
        m.stop();
        EXPECT_EQ(f.latch(), 0xFF);
        m.start();
        EXPECT_TRUE(m.byte(0x40));
        EXPECT_TRUE(m.byte(0x00));
        m.stop();
        EXPECT_EQ(f.latch(), 0x00) << "the next transaction is taken";
    }
}

TEST(SimExpander, RepeatedStartTurnsAWriteIntoARead) {
    SimFixture f(platform::Recorded({0x7E, true}));
    RawMaster m{f};
    m.start();
    ASSERT_TRUE(m.byte(0x40));
    ASSERT_TRUE(m.byte(0xC3));
    m.start();  // no stop between
    ASSERT_TRUE(m.byte(0x41));
    EXPECT_EQ(m.read(true), 0x42) << "master ACK: another byte follows";
    // Each byte samples the pins as the clock falls before its first bit,
    // so a change now shows from the byte after the next.
    f.setInputs(0xFF);
    EXPECT_EQ(m.read(true), 0x42);
    EXPECT_EQ(m.read(false), 0xC3);
    EXPECT_EQ(m.read(true), 0xFF) << "after the master's NACK the expander stays off the bus";
    m.stop();
    EXPECT_EQ(f.events(), (Events{"START", "ADDR 0x40 ACK", "WRITE 0xC3 ACK", "REPEATED START",
                                  "ADDR 0x41 ACK", "READ 0x42 ACK", "READ 0x42 ACK", "READ 0xC3 NACK",
                                  "STOP"}));
}

TEST(SimExpander, StopOrStartInMidByteAbortsIt) {
    struct Case {
        const char* name;
        bool startInstead;
        std::string abortEvent;
    };
    const Case cases[] = {
        {"stop", false, "STOP"},
        {"start", true, "REPEATED START"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFixture f(platform::Recorded());
        RawMaster m{f};
        m.start();
        ASSERT_TRUE(m.byte(0x40));
        for (int d : {0, 1, 0, 1}) m.bit(d);  // half of 0x55
        if (c.startInstead) m.start();
        else m.stop();
        EXPECT_EQ(f.latch(), 0xFF) << "half a byte reaches no pin";
        const Events& e = f.events();
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e[e.size() - 2], "ABORTED after 4 bits");
        EXPECT_EQ(e.back(), c.abortEvent);
        if (!c.startInstead) m.start();
        EXPECT_TRUE(m.byte(0x40)) << "the expander listens again";
        EXPECT_TRUE(m.byte(0x81));
        m.stop();
        EXPECT_EQ(f.latch(), 0x81);
    }
}

TEST(SimExpander, AbsentExpanderLeavesSdaToDtr) {
    SimFixture f(platform::Recorded({0x00, false}));
    uint8_t read = 0;
    auto r = platform::RunFlow([&] {
        PortBase = 0x3F8;
        NoAnswerReaction = ReportNoAnswer;
        BusIdle();
        ExpanderWrite(0x00);
        read = ExpanderRead();
    }, f, {});
    EXPECT_EQ(read, 0xFF);
    EXPECT_EQ(r.screen.rowText(3).substr(0, 14), "IO neodpovida ") << platform::Dump(r.screen);
    EXPECT_TRUE(f.events().empty());
    EXPECT_EQ(f.latch(), 0xFF);
}

TEST(SimFixture, LinesRegistersAndVirtualTime) {
    SimFixture f(platform::Recorded());
    EXPECT_FALSE(f.dtr() || f.rts() || f.txdSpace()) << "a UART's outputs are off at power-up";
    // Any base address: the fixture answers COM4's registers as well.
    f.out(0x2EC, 0x01);
    EXPECT_TRUE(f.dtr() && !f.rts() && f.sda() && !f.scl());
    EXPECT_EQ(f.in(0x2EE), platform::kMsrCts);
    f.out(0x2EC, 0x02);
    EXPECT_EQ(f.in(0x2EE), 0) << "CTS follows SDA, the other status bits stay clear";
    f.out(0x2EB, platform::kLcrBreak);
    EXPECT_TRUE(f.txdSpace());
    f.out(0x2EB, 0x00);
    EXPECT_FALSE(f.txdSpace());
    ASSERT_EQ(f.log().size(), 6u);
    EXPECT_EQ(f.nowUs(), 30u);
    EXPECT_EQ(f.log()[1].timeUs, 10u);
    EXPECT_FALSE(f.log()[1].write);
    EXPECT_EQ(f.log()[1].value, platform::kMsrCts);
    f.clearLog();
    EXPECT_TRUE(f.log().empty());
}

// A long run keeps only the history asked for, the newest of it; the
// tools' fixture keeps none, so their memory stays flat however long they run.
TEST(SimFixture, KeepsOnlyTheHistoryAskedFor) {
    for (const size_t history : {size_t{0}, size_t{1}, size_t{50}}) {
        SCOPED_TRACE(testing::Message() << "history " << history);
        SimFixture::Config config;
        config.history = history;
        SimFixture f(config);
        OnBus(f, [] {
            for (int v = 0; v < 300; ++v) {
                ExpanderWrite(static_cast<uint8_t>(v));
                ExpanderRead();
            }
        });
        ASSERT_EQ(f.historyHeld(), 2 * history);
        if (history == 0) {
            EXPECT_THROW(f.log(), std::logic_error) << "an empty history read back would check nothing";
            continue;
        }
        const auto log = f.log();
        const Events events = f.events();
        ASSERT_EQ(log.size(), history);
        ASSERT_EQ(events.size(), history);
        EXPECT_EQ(log.back().timeUs, f.nowUs()) << "the newest access is kept";
        EXPECT_EQ(events.back(), "STOP");
        if (history >= 3) {
            EXPECT_EQ(events[history - 2], "READ 0x2B NACK") << "299 is 0x12B";
        }
        for (size_t i = 1; i < log.size(); ++i) ASSERT_LT(log[i - 1].timeUs, log[i].timeUs) << "in order";
    }

    // The fixture the tools build.
    const auto parsed = app::ParseOptions({"pcfctl", "", true}, {"--simulate"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    app::PortStack stack = app::BuildPortStack(*parsed.options);
    OnBus(*stack.fixture(), [] {
        for (int v = 0; v < 100; ++v) ExpanderWrite(static_cast<uint8_t>(v));
    });
    EXPECT_EQ(stack.fixture()->latch(), 99);
    EXPECT_EQ(stack.fixture()->historyHeld(), 0u);
}

TEST(SimFixture, StatusLinesForTheUser) {
    SimFixture present({0xFF, true});
    OnBus(present, [] {
        LinesOn();
        ExpanderWrite(0x9A);
    });
    SimFixture absent({0xFF, false});
    const std::vector<std::string> shown = present.status();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Fixture: DTR 1  RTS 1  TXD space  SDA 1 SCL 1");
    EXPECT_EQ(shown[1], "PCF8574 @0x20  P7..P0 [#][ ][ ][#][#][ ][#][ ] = 0x9A (154)");
    const std::vector<std::string> gone = absent.status();
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0], "Fixture: DTR 0  RTS 0  TXD mark   SDA 0 SCL 0");
    EXPECT_NE(gone[1].find("absent"), std::string::npos) << gone[1];
    for (const auto& line : shown) EXPECT_LE(line.size(), 80u);
}

}  // namespace
