// SPDX-License-Identifier: MIT
// The simulated fixture as it hangs on a serial port: the UART's lines
// (DTR, RTS, TXD from the break bit, CTS reading SDA, late or stuck when
// configured so) over the simulated bus, with a PCF8574 on it (at 7-bit
// address 0x20 unless configured) and any other chips attached. Its time
// is the fixture's own clock (sim/sim_clock.h): every register access
// advances it by the phase it takes on a real port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/port_io.h"
#include "sim/sim_bus.h"
#include "sim/sim_chip.h"
#include "sim/sim_clock.h"
#include "sim/sim_pcf8574.h"

namespace platform {

class SimFixture final : public PortIo, public LineProbe {
public:
    struct Config {
        uint8_t inputs = 0xFF;         // levels the outside world holds on P7..P0; a 0 pulls low
        bool expanderPresent = true;
        uint8_t address = 0x20;        // 7-bit; 0x20: a PCF8574 with its address pins tied low
        uint64_t ctsDelayUs = 0;       // CTS shows SDA as it was this long ago (a slow adapter)
        std::optional<bool> ctsStuck = std::nullopt;  // CTS reads this level whatever SDA does (a broken wire)
        size_t history = 0;            // newest accesses and bus events kept for log() and events(); tools keep none
        bool sdaStuckLow = false;      // something holds SDA low whatever DTR and the expander do
        // Later outside levels: from virtual time first (us) on, P7..P0 are held at second; in time order.
        std::vector<std::pair<uint64_t, uint8_t>> inputChanges = {};
    };

    struct Access {
        uint64_t timeUs;
        bool write;
        uint16_t address;
        uint8_t value;
    };

    SimFixture();
    explicit SimFixture(Config config);

    void out(uint16_t address, uint8_t value) override;
    uint8_t in(uint16_t address) override;
    void idle() override;
    void close() override;

    // What a meter or a logic probe on the fixture would show.
    bool dtr() const override;
    bool rts() const override;
    bool txdSpace() const override;  // break on: TXD held at its space level
    bool sda() const override;
    bool scl() const override;
    uint8_t pins() const;   // pin levels: latch AND outside levels
    uint8_t latch() const;  // what the expander was last told to drive
    uint64_t nowUs() const;
    // Lets virtual time pass with no register access (a settle time).
    void waitUs(uint64_t us);
    // The fixture's clock: a port stack on the fixture keeps its time by it.
    SimClock& clock() { return clock_; }
    // The bus behind the lines, for what else would drive it.
    SimBus& bus() { return bus_; }

    // Puts chip on the bus beside the expander; it must outlive the
    // fixture's use. Throws std::invalid_argument when its address is taken
    // (by the expander, when present, or by a chip attached before).
    void attach(SimChip& chip);

    // Lines of text describing the fixture, for the user to see beside the
    // tool's screen. withExpander false: the line levels only, for a tool
    // that never talks to the expander.
    std::vector<std::string> status(bool withExpander = true) const;

    void setInputs(uint8_t levels) { expander_.setInputs(levels); }
    // A lag of CTS that changes within a run (an adapter that warms up).
    void setCtsDelayUs(uint64_t us);

    // The register accesses in order, the last Config::history of them, for tests.
    std::vector<Access> log() const;
    void clearLog();

    // Bus events the expander heard, in order (SimPcf8574::events); nothing
    // while the expander is absent. The last Config::history events are kept.
    std::vector<std::string> events() const;
    // Accesses and events held now (log() and events() refuse when none are to be kept).
    size_t historyHeld() const { return log_.size() + expander_.events().size(); }

private:
    bool ctsLevel();
    void requireHistory() const;

    Config config_;
    SimClock clock_;
    SimBus bus_;
    SimPcf8574 expander_;
    uint8_t mcr_ = 0;  // a UART's modem control register is 0 at power-up
    uint8_t lcr_ = 0;
    std::deque<Access> log_;
    // SDA's changes (time, level) as far back as a delayed CTS can look;
    // the first entry is the level at or before that point.
    std::deque<std::pair<uint64_t, bool>> sdaHistory_{{0, false}};
};

}  // namespace platform
