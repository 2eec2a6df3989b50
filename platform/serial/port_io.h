// The only door to the serial controller: byte-wide register access at an
// I/O address, as the PC's port input and output give it. Backends: a tty
// (modem-control ioctls), direct register access, and the simulated fixture.
#pragma once

#include <cstdint>

#include "platform/serial/uart.h"

namespace platform {

class PortIo {
public:
    virtual ~PortIo() = default;
    // Throws PortFailure when the device refuses; never pretends a line changed.
    virtual void out(uint16_t address, uint8_t value) = 0;
    virtual uint8_t in(uint16_t address) = 0;
};

}  // namespace platform
