// SPDX-License-Identifier: MIT
// The simulated fixture: a UART's lines and, on them, an open-drain two-wire
// bus with a PCF8574 (at 7-bit address 0x20 unless configured) and any
// other chips attached. SDA is the wired AND of DTR and the chips' outputs,
// SCL follows RTS, CTS reads SDA (late or stuck when configured so), TXD
// follows the break bit. Time is virtual: every register access advances
// it a little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/port_io.h"
#include "platform/serial/sim_chip.h"

namespace platform {

class SimFixture final : public PortIo {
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
    bool dtr() const;
    bool rts() const;
    bool txdSpace() const;  // break on: TXD held at its space level
    bool sda() const;
    bool scl() const;
    uint8_t pins() const;   // pin levels: latch AND outside levels
    uint8_t latch() const;  // what the expander was last told to drive
    uint64_t nowUs() const;
    // Lets virtual time pass with no register access (a settle time).
    void waitUs(uint64_t us);

    // Puts chip on the bus beside the expander; it must outlive the
    // fixture's use. Throws std::invalid_argument when its address is taken
    // (by the expander, when present, or by a chip attached before).
    void attach(SimChip& chip);

    // Lines of text describing the fixture, for the user to see beside the
    // tool's screen. withExpander false: the line levels only, for a tool
    // that never talks to the expander.
    std::vector<std::string> status(bool withExpander = true) const;

    void setInputs(uint8_t levels);

    // The register accesses in order, the last Config::history of them, for tests.
    std::vector<Access> log() const;
    void clearLog();

    // Bus events the expander saw, in order, in plain words (the bytes of
    // other chips it ignores, as any address not its own):
    //   "START", "REPEATED START", "STOP";
    //   "ADDR 0x40 ACK" / "ADDR 0x41 ACK" (its address, write or read),
    //   "ADDR 0x4E NACK" (another address: it keeps quiet until the next START or STOP);
    //   "WRITE 0x55 ACK" (a data byte it took and acknowledged);
    //   "READ 0x9A ACK" / "READ 0x9A NACK" (a byte it sent and the master's answer);
    //   "ABORTED after 3 bits" (a START or STOP in the middle of a byte; the
    //   clock pulse that carries the START or STOP itself is not counted).
    // Nothing is recorded while the expander is absent. The last
    // Config::history events are kept.
    std::vector<std::string> events() const;
    // Accesses and events held now (log() and events() refuse when none are to be kept).
    size_t historyHeld() const { return log_.size() + events_.size(); }

private:
    enum class Phase { Idle, Address, AckAddress, Write, AckWrite, Read, AckRead, Ignore };

    bool sdaLine() const;
    uint8_t inputsNow() const;
    bool anyoneOnBus() const { return config_.expanderPresent || !chips_.empty(); }
    bool expanderAddressed() const { return addressed_ == nullptr; }
    void releaseChip(bool stop);
    void setLines(uint8_t mcr);
    void sclRose();
    void sclFell();
    void startCondition();
    void stopCondition();
    void abortByte();
    uint8_t nextReadByte();
    void driveReadBit();
    bool ctsLevel();
    void requireHistory() const;
    template <class Entry>
    void keep(std::deque<Entry>& history, Entry entry);
    // Builds an event's words only when events are kept.
    template <class Describe>
    void note(Describe describe);

    Config config_;
    uint8_t mcr_ = 0;      // a UART's modem control register is 0 at power-up
    uint8_t lcr_ = 0;
    uint64_t timeUs_ = 0;
    std::deque<Access> log_;
    std::deque<std::string> events_;

    // The bus as the chips see it, and the expander.
    Phase phase_ = Phase::Idle;
    uint8_t latch_ = 0xFF;  // power-up: all pins released high
    uint8_t shift_ = 0;     // byte being received or sent
    int bits_ = 0;          // bits of the current byte so far
    // The drive of SDA by the chips (true: released). Only the chip addressed
    // ever pulls it, so this one level is the wired AND of all their outputs.
    bool sdaOut_ = true;
    bool readMode_ = false; // the address byte asked for a read
    bool masterAcked_ = false;  // the master's answer to the byte just sent
    bool inTransfer_ = false;  // between a START and the next STOP

    std::vector<SimChip*> chips_;
    // The chip that acknowledged its address in this transfer; nullptr
    // while it is the expander's (or nobody's: then phase_ is Ignore).
    SimChip* addressed_ = nullptr;

    // SDA's changes (time, level) as far back as a delayed CTS can look;
    // the first entry is the level at or before that point.
    std::deque<std::pair<uint64_t, bool>> sdaHistory_{{0, false}};
};

}  // namespace platform
