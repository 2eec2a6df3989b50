// The simulated fixture: a UART's lines and, on them, an open-drain two-wire
// bus with a PCF8574 at 7-bit address 0x20. SDA is the wired AND of DTR and
// the expander's output, SCL follows RTS, CTS reads SDA, TXD follows the
// break bit. Time is virtual: every register access advances it a little.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/port_io.h"

namespace platform {

class SimFixture final : public PortIo {
public:
    struct Config {
        uint8_t inputs = 0xFF;         // levels the outside world holds on P7..P0; a 0 pulls low
        bool expanderPresent = true;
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
    std::vector<std::string> status() const override;

    // What a meter or a logic probe on the fixture would show.
    bool dtr() const;
    bool rts() const;
    bool txdSpace() const;  // break on: TXD held at its space level
    bool sda() const;
    bool scl() const;
    uint8_t pins() const;   // pin levels: latch AND outside levels
    uint8_t latch() const;  // what the expander was last told to drive
    uint64_t nowUs() const;

    void setInputs(uint8_t levels);

    // Every register access in order, for tests.
    const std::vector<Access>& log() const;
    void clearLog();

    // Bus events the expander saw, in order, in plain words
    // ("START", "STOP", "ADDR 0x40 ACK", "WRITE 0x55 ACK", "READ 0xFF NACK" ...).
    const std::vector<std::string>& events() const;

private:
    struct Impl;
    // Kept by value so that the fixture stays cheap to copy and inspect.
    Config config_;
    uint8_t mcr_ = 0;
    uint8_t lcr_ = 0;
    uint64_t timeUs_ = 0;
    std::vector<Access> log_;
    std::vector<std::string> events_;
    // Expander state.
    enum class Phase { Idle, Address, AckAddress, Write, AckWrite, Read, AckRead, Ignore };
    Phase phase_ = Phase::Idle;
    uint8_t latch_ = 0xFF;
    uint8_t shift_ = 0;
    int bits_ = 0;
    bool sdaOut_ = true;   // the expander's own drive of SDA (true: released)
    bool lastSda_ = true;
    bool lastScl_ = true;
    bool reading_ = false;
};

}  // namespace platform
