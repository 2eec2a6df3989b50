// The only door to the serial controller: byte-wide register access at an
// I/O address, as the PC's port input and output give it. Backends: a tty
// (modem-control ioctls), direct register access, and the simulated fixture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Register offsets from a port's base address (8250-family UART).
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kModemStatus = 6;

// Bits of the registers that the tools use.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

class PortIo {
public:
    virtual ~PortIo() = default;
    // Throws PortFailure when the device refuses; never pretends a line changed.
    virtual void out(uint16_t address, uint8_t value) = 0;
    virtual uint8_t in(uint16_t address) = 0;
    // Lines of text describing the fixture, for the user to see beside the
    // tool's screen; empty for real hardware.
    virtual std::vector<std::string> status() const { return {}; }
};

// COM1..COM4 for the four standard base addresses, 0 for anything else.
inline int ComNumber(uint16_t base) {
    switch (base) {
        case 0x3F8: return 1;
        case 0x2F8: return 2;
        case 0x3E8: return 3;
        case 0x2E8: return 4;
        default: return 0;
    }
}

}  // namespace platform
