// SPDX-License-Identifier: MIT
// The FTDI backend in sessions of its own on the emulated adapter: the run
// takes the adapter from its serial driver and gives it back with the lines
// as the run ends them; a transaction is one stream, each byte of it one
// line change of at least a phase, the idle bus read back before the first
// START; a bus that is not idle or a wrong cable is refused as on a tty.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "app/bus_session.h"
#include "app/options.h"
#include "app/script_time.h"
#include "app/tool_info.h"
#include "base/program_end.h"
#include "platform/console/terminal.h"
#include "app/run_session.h"
#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "lib/session.h"
#include "lib/transfer.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_smbus.h"
#include "support/bus_master_contract.h"
#include "tests/ftdi/ftdi_test.h"

namespace {

using ftdi_test::EmulatedFtdi;
using ftdi_test::FtdiTest;

const app::ToolInfo kTool{"ftdi-test", "", false, true};

// The pins of the bus lines, as the emulated adapter's RS-232 cable sees them.
constexpr uint8_t kTxd = 0x01, kScl = 0x04, kSda = 0x10;

using FtdiSessionTest = FtdiTest;

TEST_F(FtdiSessionTest, TheRunHasTheAdapterAndGivesItBackWithItsLinesAsTheRunEndsThem) {
    struct Case {
        const char* name;
        bool keepLines;
        uint8_t pins;  // D4 D2 D0 at the end, in serial mode
    };
    const Case cases[] = {
        {"lines off: DTR and RTS inactive (their pins high), TXD at mark", false, kSda | kScl | kTxd},
        {"--keep-lines: the idle bus, DTR and RTS active", true, kTxd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Options options = Ftdi();
        options.keepLines = c.keepLines;
        {
            app::BusService bus(kTool, options);
            EXPECT_TRUE(adapter().driverBound()) << "found, not yet taken";
            bus.open();
            EXPECT_FALSE(adapter().driverBound()) << "the serial driver is detached for the run";
            EXPECT_TRUE(adapter().claimed());
            EXPECT_TRUE(adapter().bitBang());
            bus.call([&] { EXPECT_TRUE(bus.write(0x5A)); });
            EXPECT_EQ(adapter().expander().latch(), 0x5A);
            bus.call([&] { EXPECT_EQ(bus.read(), std::optional<uint8_t>(0x5A)); });
            bus.close();
        }
        EXPECT_TRUE(adapter().driverBound()) << "the serial driver has it again: its tty comes back";
        EXPECT_FALSE(adapter().claimed());
        EXPECT_FALSE(adapter().bitBang()) << "back in serial mode";
        EXPECT_EQ(adapter().pins() & (kSda | kScl | kTxd), c.pins);
    }
}

// What a transaction costs on the USB once the bus is open, with and
// without the idle check before it.
TEST_F(FtdiSessionTest, ATransactionGoesOutInOneStream) {
    platform::SimEeprom eeprom(0x50);
    adapter().attach(eeprom);
    app::BusSession bus(Ftdi());
    SessionScope current(bus.session());
    std::vector<BusMessage> open{{.address = 0x20, .data = {0xFF}}};
    Transfer(open);
    struct Case {
        const char* name;
        std::vector<BusMessage> messages;
        size_t bytes;  // what the read messages bring back
    };
    const Case cases[] = {
        {"expander write", {{.address = 0x20, .data = {0x55}}}, 0},
        {"expander read", {{.read = true, .address = 0x20, .data = std::vector<uint8_t>(1)}}, 1},
        {"256 bytes from the EEPROM",
         {{.address = 0x50, .data = {0x00}}, {.read = true, .address = 0x50, .data = std::vector<uint8_t>(256)}},
         256},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        adapter().clearCounts();
        const TransferResult r = Transfer(c.messages);
        EXPECT_TRUE(r.ok());
        const EmulatedFtdi::Counts n = adapter().counts();
        EXPECT_EQ(n.bulkOut, 1u) << "the whole transaction in one bulk transfer out";
        // A first packet may come short (the latency timer ran out while
        // the bus was idle); the rest come full, in one transfer.
        EXPECT_LE(n.bulkIn, 2u);
        EXPECT_EQ(n.control, 0u);
        if (c.bytes == 256) {
            EXPECT_EQ(c.messages[1].data, std::vector<uint8_t>(256, 0xFF)) << "an erased EEPROM";
        }
    }
}

// Each byte of the streams moves one line at most, holds it a phase of at
// least 5 us, and the run's first byte in bit-bang mode is the idle bus,
// read back before anything else goes out.
TEST_F(FtdiSessionTest, EachByteChangesOneLineForAPhaseAfterTheIdleBusWasReadBack) {
    platform::SimEeprom eeprom(0x50);
    adapter().attach(eeprom);
    {
        app::BusService bus(kTool, Ftdi());
        bus.open();
        const auto opened = adapter().phases();
        ASSERT_FALSE(opened.empty());
        for (const auto& p : opened) EXPECT_EQ(p.pins, kTxd) << "only the idle bus until the first transaction";
        EXPECT_EQ(adapter().counts().bulkOut, 1u) << "the idle bus went out alone";
        bus.call([&] {
            bus.write(0x81);
            bus.read();
            std::vector<BusMessage> eepromRead{{.address = 0x50, .data = {0x10}},
                                               {.read = true, .address = 0x50, .data = std::vector<uint8_t>(4)}};
            bus.transfer(eepromRead);
            bus.scan(app::kScanExpanders);
        });
    }
    EXPECT_GE(adapter().bytePeriodNs(), 5000u) << "the bit-bang rate the adapter was given";
    // Up to the lines going off at the end, which moves both at once as on a tty.
    auto phases = adapter().phases();
    phases.pop_back();
    ASSERT_GT(phases.size(), 1000u);
    for (size_t i = 1; i < phases.size(); ++i) {
        const uint8_t moved = (phases[i].pins ^ phases[i - 1].pins) & (kSda | kScl);
        EXPECT_NE(moved, kSda | kScl) << "byte " << i << " moves SDA and SCL together";
        EXPECT_GE(phases[i].ns - phases[i - 1].ns, 5000u) << "byte " << i << " follows the one before too soon";
    }
}

// The combined transfers of the bus-master contract on the FTDI master and
// on the bit-banger over the simulated fixture: the same results and data.
TEST_F(FtdiSessionTest, TransfersGiveWhatTheBitBangerGives) {
    platform::SimEeprom::Contents contents;
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + 1);
    contents[0x20] = 3;   // a block of three
    contents[0x30] = 0;   // no block is empty
    contents[0x40] = 40;  // nor longer than 32
    platform::SimEeprom onFtdi(0x50, contents), onSim(0x50, contents);
    adapter().attach(onFtdi);
    auto read = [](uint8_t address, size_t n) {
        return BusMessage{.read = true, .address = address, .data = std::vector<uint8_t>(n)};
    };
    auto write = [](uint8_t address, std::vector<uint8_t> data) { return BusMessage{.address = address, .data = data}; };
    auto blockRead = [](uint8_t address) {
        return BusMessage{.read = true, .address = address, .data = std::vector<uint8_t>(1), .recvLen = true};
    };
    struct Case {
        const char* name;
        std::vector<BusMessage> messages;
    };
    std::vector<Case> cases = {
        {"expander write", {write(0x20, {0xA5})}},
        {"expander read", {read(0x20, 1)}},
        {"EEPROM random read, repeated START", {write(0x50, {0x10}), read(0x50, 5)}},
        {"a read acknowledged to its end", {write(0x50, {0x18}), read(0x50, 2)}},
        {"a message without START going on from the one before", {write(0x20, {0x0F}), write(0x20, {0xF0})}},
        {"nobody at 0x51", {write(0x51, {0x10}), read(0x51, 2)}},
        {"nobody at 0x51, not minded", {write(0x51, {0x10}), read(0x20, 1)}},
        {"a block of three", {write(0x50, {0x20}), blockRead(0x50)}},
        {"a block counted empty", {write(0x50, {0x30}), blockRead(0x50)}},
        {"a block counted 40", {write(0x50, {0x40}), blockRead(0x50)}},
    };
    cases[3].messages[1].ackLast = true;
    cases[4].messages[1].noStart = true;
    cases[6].messages[0].ignoreNak = true;

    app::BusSession ftdi(Ftdi());
    platform::SimFixture sim;
    sim.attach(onSim);
    Session simSession(sim);
    {
        SessionScope current(simSession);
        UsePort(1);
        BusIdle();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BusMessage> onAdapter = c.messages, onFixture = c.messages;
        TransferResult a, b;
        {
            SessionScope current(ftdi.session());
            a = Transfer(onAdapter);
        }
        {
            SessionScope current(simSession);
            b = Transfer(onFixture);
        }
        EXPECT_EQ(a.fault, b.fault);
        EXPECT_EQ(a.stoppedAt, b.stoppedAt);
        EXPECT_EQ(a.firstNak, b.firstNak);
        for (size_t m = 0; m < c.messages.size(); ++m) {
            // Past a NAK that ended it the bit-banger reads nothing more.
            if (!b.ok() && m > b.stoppedAt.message) break;
            if (c.messages[m].read) {
                EXPECT_EQ(onAdapter[m].data, onFixture[m].data) << "message " << m + 1;
            }
        }
    }
}

// The stream has left before the acknowledge comes back: after a NAK that
// ends the transfer its rest goes out as built, here a read of the
// expander, and the STOP ends it; the result names the NAK, as on a tty.
TEST_F(FtdiSessionTest, AfterANakTheStreamGoesOnToItsStop) {
    EmulatedFtdi& recording = second({.serial = "PCF25A02", .address = 3, .ttyNumber = 1, .history = 64});
    app::BusSession bus(Ftdi("PCF25A02"));
    SessionScope current(bus.session());
    std::vector<BusMessage> messages{{.address = 0x51, .data = {0x10}},
                                     {.read = true, .address = 0x20, .data = std::vector<uint8_t>(1)}};
    const TransferResult r = Transfer(messages);
    EXPECT_EQ(r.fault, BusFault::NoAnswer);
    EXPECT_EQ(r.stoppedAt, (BusPosition{0, 0}));
    EXPECT_EQ(recording.events(), (std::vector<std::string>{"START", "ADDR 0xA2 NACK", "REPEATED START",
                                                             "ADDR 0x41 ACK", "READ 0xFF NACK", "STOP"}));
}

// A terminal that notes the adapter's pins and bytes when the tool first
// waits for a key, then gives it one.
class PinsAtWait final : public platform::Terminal {
public:
    explicit PinsAtWait(EmulatedFtdi& adapter) : adapter_(adapter) {}
    void present(const platform::ScreenModel&) override {}
    void pump(int timeoutMs, platform::KeyEvents& events) override {
        if (timeoutMs >= 0) return;
        if (!waited) {
            waited = true;
            pins = adapter_.pins();
            phases = adapter_.phases();
        }
        events.key(platform::KeyCode::Char('x'));
    }
    void delay(int, platform::KeyEvents&) override {}
    void restore() override {}
    bool waited = false;
    uint8_t pins = 0;
    std::vector<EmulatedFtdi::Phase> phases;

private:
    EmulatedFtdi& adapter_;
};

// The screen tools' steps each go out on their own: pcftest's reaction to
// a missing acknowledge comes at the address byte's acknowledge, the clock
// high and SDA released, with nothing of the transaction sent after it.
TEST_F(FtdiSessionTest, AReactionComesAtTheAcknowledgeItDependsOn) {
    EmulatedFtdi& nobody = second({.serial = "PCF25A02", .address = 3, .ttyNumber = 1, .expander = false});
    app::BusSession bus(Ftdi("PCF25A02"));
    PinsAtWait terminal(nobody);
    const app::SessionResult r = app::RunSession(terminal, bus.session(), [] {
        PortBase = 0x3F8;
        NoAnswerReaction = StopOnNoAnswer;
        BusIdle();
        ExpanderWrite(0x55);
    });
    EXPECT_EQ(r.exitCode, 0) << r.failure;
    ASSERT_TRUE(terminal.waited);
    EXPECT_EQ(terminal.pins & (kSda | kScl), 0) << "SDA released, SCL high";
    // The clock's rising edges: the address byte's eight bits and its acknowledge, no more.
    int rises = 0;
    for (size_t i = 1; i < terminal.phases.size(); ++i)
        if ((terminal.phases[i - 1].pins & kScl) != 0 && (terminal.phases[i].pins & kScl) == 0) ++rises;
    EXPECT_EQ(rises, 9);
}

// A data line that is not idle before a START: nothing is addressed.
TEST_F(FtdiSessionTest, CtsNotConnectedOrSdaStuckLowIsRefused) {
    const std::pair<const char*, EmulatedFtdi::Config> cases[] = {
        {"CTS not connected", {.serial = "PCF25A02", .address = 3, .ttyNumber = 1, .ctsOpen = true}},
        {"SDA stuck low", {.serial = "PCF25A03", .address = 4, .ttyNumber = 2, .sdaStuckLow = true}},
    };
    for (const auto& [name, config] : cases) {
        SCOPED_TRACE(name);
        EmulatedFtdi& broken = second(config);
        app::BusService bus(kTool, Ftdi(config.serial));
        bus.open();
        try {
            bus.call([&] { bus.write(0x12); });
            ADD_FAILURE() << "the write went ahead";
        } catch (const BusError& e) {
            EXPECT_EQ(e.fault(), BusFault::NotIdle);
            EXPECT_STREQ(e.what(), "bus not idle: SDA reads low: stuck low, or CTS not connected");
        }
        EXPECT_EQ(broken.expander().latch(), 0xFF) << "nothing was written";
    }
}

// A TTL cable: no transceiver, each pin its line's level.
class FtdiTtlTest : public FtdiTest {
protected:
    EmulatedFtdi::Config config() const override { return {.ttlCable = true}; }
};

TEST_F(FtdiTtlTest, ATtlCableRunsWithItsOption) {
    app::Options options = Ftdi();
    options.ftdiTtl = true;
    app::BusService bus(kTool, options);
    app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
    bus.session().setTime(&time);
    bus.open();
    bus.call([&] {
        EXPECT_TRUE(bus.check().ok) << "the wiring check, on the pins as the option reads them";
        EXPECT_TRUE(bus.write(0x3C));
        EXPECT_EQ(bus.read(), std::optional<uint8_t>(0x3C));
    });
    EXPECT_EQ(adapter().expander().latch(), 0x3C);
    bus.close();
    EXPECT_EQ(adapter().pins() & (kSda | kScl | kTxd), kTxd) << "lines off: DTR and RTS low, TXD at mark";
}

// Without its option a TTL cable turns the bus and its reads upside down
// together: the wiring check cannot tell, but nothing answers.
TEST_F(FtdiTtlTest, WithoutItsOptionNothingAnswers) {
    app::BusService bus(kTool, Ftdi());
    app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
    bus.session().setTime(&time);
    bus.open();
    bus.call([&] {
        EXPECT_TRUE(bus.check().ok);
        EXPECT_FALSE(bus.write(0x3C));
        EXPECT_EQ(bus.scan(app::kScanAll), std::vector<uint8_t>{});
    });
    EXPECT_EQ(adapter().expander().latch(), 0xFF);
}

// Which adapter --ftdi takes, or why none.
TEST_F(FtdiSessionTest, TheChoiceNamesOneAdapter) {
    std::string file = testing::TempDir() + "not-a-tty";
    std::ofstream(file) << "x";
    struct Case {
        const char* name;
        std::string choice;
        bool two;              // a second adapter is plugged in
        std::string taken;     // the serial number of the adapter taken
        std::string failure;   // or why none was
    };
    const Case cases[] = {
        {"the only one", "", false, "PCF25A01", ""},
        {"no such serial number", "XYZ", false, "",
         "no FTDI adapter with the serial number XYZ (found: PCF25A01 (bus 1 device 2))"},
        {"no such tty", "/dev/ttyUSB7", false, "",
         "/dev/ttyUSB7: No such file or directory (is the adapter plugged in? see /dev/serial/by-id; while a "
         "program has it in bit-bang mode its tty is gone)"},
        {"a file", file, false, "", file + ": not a character device, so not an adapter's tty"},
        {"two, none named", "", true, "",
         "2 FTDI adapters are plugged in: PCF25A01 (bus 1 device 2), PCF25A02 (bus 1 device 3); name one by its "
         "serial number or its tty"},
        {"by serial number", "PCF25A02", true, "PCF25A02", ""},
        {"by its tty", "/dev/ttyUSB1", true, "PCF25A02", ""},
        {"by its /dev/serial/by-id link", adapter().byIdPath(), true, "PCF25A01", ""},
    };
    EmulatedFtdi* other = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.two && other == nullptr) other = &second({.serial = "PCF25A02", .address = 3, .ttyNumber = 1});
        try {
            app::BusService bus(kTool, Ftdi(c.choice));
            bus.open();
            EXPECT_EQ(adapter().claimed(), c.taken == "PCF25A01");
            if (other != nullptr) {
                EXPECT_EQ(other->claimed(), c.taken == "PCF25A02");
            }
            EXPECT_EQ(c.failure, "");
        } catch (const platform::PortFailure& e) {
            EXPECT_EQ(e.what(), c.failure);
        }
    }
}

// A serial program that keeps the tty's lock file has the adapter: its tty
// is not taken from under it.
TEST_F(FtdiSessionTest, TheLockFileOfItsTtyKeepsTheAdapter) {
    const std::string lock = testbed().lockDirectory() + "/LCK..ttyUSB0";
    char holder[16];
    std::snprintf(holder, sizeof holder, "%10d\n", static_cast<int>(::getppid()));
    std::ofstream(lock) << holder;
    app::BusService bus(kTool, Ftdi());
    try {
        bus.open();
        ADD_FAILURE() << "the adapter was taken";
    } catch (const platform::PortFailure& e) {
        EXPECT_EQ(std::string(e.what()), "FTDI adapter PCF25A01 (bus 1 device 2): /dev/ttyUSB0: port in use by PID " +
                                             std::to_string(::getppid()) + " (lock file " + lock + ")");
    }
    EXPECT_TRUE(adapter().driverBound());
    EXPECT_FALSE(adapter().claimed());
}

// A chip that refuses to be set up once it was claimed: the run fails, and
// the serial driver has it again.
TEST_F(FtdiSessionTest, AnAdapterThatRefusesItsSetUpGoesBackToItsDriver) {
    EmulatedFtdi& refusing = second({.serial = "PCF25A02", .address = 3, .ttyNumber = 1, .stallRequest = 0x00});
    app::BusService bus(kTool, Ftdi("PCF25A02"));
    try {
        bus.open();
        ADD_FAILURE() << "the adapter was set up";
    } catch (const platform::PortFailure& e) {
        EXPECT_EQ(std::string(e.what()), "FTDI adapter PCF25A02 (bus 1 device 3): cannot set it up: ftdi_usb_reset failed");
    }
    EXPECT_TRUE(refusing.driverBound());
    EXPECT_FALSE(refusing.claimed());
}

// --settle holds each state the chip reads back that much longer.
TEST_F(FtdiSessionTest, TheSettleHoldsEachSampledState) {
    app::Options options = Ftdi();
    options.settleUs = 20;
    app::BusService bus(kTool, options);
    bus.open();
    adapter().clearPhases();
    bus.call([&] { EXPECT_EQ(bus.read(), std::optional<uint8_t>(0xFF)); });
    const auto phases = adapter().phases();
    // The clock's high phases that last the phase and the settle: the
    // address byte's acknowledge and the eight bits read.
    size_t held = 0;
    for (size_t i = 0; i + 1 < phases.size();) {
        size_t j = i;
        while (j + 1 < phases.size() && phases[j + 1].pins == phases[i].pins) ++j;
        const bool clockHigh = (phases[i].pins & kScl) == 0;
        if (clockHigh && j + 1 < phases.size() && phases[j + 1].ns - phases[i].ns >= 25000u) ++held;
        i = j + 1;
    }
    EXPECT_GE(held, 9u);
}

}  // namespace

namespace {

// The bus-master contract that the bit-banger keeps, on the adapter's own master.
TEST_F(FtdiSessionTest, TheBusMasterContractHoldsOnTheAdaptersMaster) {
    platform::SimSmbus smbus(0x05);
    platform::SimEeprom eeprom(0x50);
    adapter().attach(smbus);
    adapter().attach(eeprom);
    app::BusService bus(kTool, Ftdi());
    platform::CheckBusMasterContract(bus);
}

}  // namespace
