// SPDX-License-Identifier: MIT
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

    // The tool is about to wait for a key or a delay: write out whatever is
    // held back, so that a run killed during the wait loses nothing before
    // it. Layers pass it down. Throws TraceFailure when the trace cannot.
    virtual void idle() {}
    // The run is over: complete and close what the layer records. Throws
    // TraceFailure when the trace cannot; destroying a layer without it
    // completes it quietly.
    virtual void close() {}
};

}  // namespace platform
