// SPDX-License-Identifier: MIT
// The simulated PCF8574: eight quasi-bidirectional pins, each reading as
// its latch AND the level the outside world holds on it. A byte written is
// latched to the pins at its acknowledge clock; a read sends the pins as
// they are when the byte begins. It keeps, when asked, a record of the bus
// as it heard it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_chip.h"
#include "sim/sim_clock.h"

namespace platform {

class SimPcf8574 final : public SimChip {
public:
    struct Config {
        uint8_t address = 0x20;  // 7-bit; 0x20: its address pins tied low
        uint8_t inputs = 0xFF;   // levels the outside world holds on P7..P0; a 0 pulls low
        // Later outside levels: from virtual time first (us) on, P7..P0 are held at second; in time order.
        std::vector<std::pair<uint64_t, uint8_t>> inputChanges = {};
        size_t history = 0;  // newest bus events kept for events()
    };

    SimPcf8574(SimClock& clock, Config config);

    uint8_t pins() const;   // pin levels: latch AND outside levels
    uint8_t latch() const { return latch_; }
    void setInputs(uint8_t levels) { config_.inputs = levels; }

    // The bus as it heard it, in plain words (the bytes of other chips it
    // ignores, as any address not its own):
    //   "START", "REPEATED START", "STOP";
    //   "ADDR 0x40 ACK" / "ADDR 0x41 ACK" (its address, write or read),
    //   "ADDR 0x4E NACK" (another address: it keeps quiet until the next START or STOP);
    //   "WRITE 0x55 ACK" (a data byte it took and acknowledged);
    //   "READ 0x9A ACK" / "READ 0x9A NACK" (a byte it sent and the master's answer);
    //   "ABORTED after 3 bits" (a START or STOP in the middle of a byte; the
    //   clock pulse that carries the START or STOP itself is not counted).
    // The last Config::history events.
    const std::deque<std::string>& events() const { return events_; }

    uint8_t address() const override { return config_.address; }
    bool select(bool read, uint64_t nowUs) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void release(bool stop, uint64_t nowUs) override;
    void acknowledgeClock() override;
    void answered(bool ack) override;
    void heardStart(bool repeated) override;
    void heardStop() override;
    void heardAddress(uint8_t addressByte, bool mine) override;
    void heardAbort(int bits, bool mine) override;

private:
    uint8_t inputsNow() const;
    // Builds an event's words only when events are kept.
    template <class Describe>
    void note(Describe describe);

    SimClock& clock_;
    Config config_;
    uint8_t latch_ = 0xFF;  // power-up: all pins released high
    uint8_t received_ = 0;  // the byte written, until its acknowledge clock
    uint8_t sent_ = 0;      // the byte read, for its record
    std::deque<std::string> events_;
};

}  // namespace platform
