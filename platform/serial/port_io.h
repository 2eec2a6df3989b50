// SPDX-License-Identifier: MIT
// The only door to the serial controller: byte-wide register access at an
// I/O address, as the PC's port input and output give it. Backends: a tty
// (modem-control ioctls), direct register access, and the simulated fixture.
// Layers (trace, settle, pacing) sit on a backend and pass every call down.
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

    // The run goes ahead on the port at this address: a backend that opens
    // its device at the first access opens (and locks) it now, so that what
    // must wait for that (the trace file) can follow. Throws PortFailure as
    // that access would. Backends with nothing to open need not override it.
    virtual void open(uint16_t address) { static_cast<void>(address); }

    // The tool is about to wait for a key or a delay: write out whatever is
    // held back, so that a run killed during the wait loses nothing before
    // it. Throws TraceFailure when the trace cannot.
    virtual void idle() = 0;
    // The run is over: complete and close what is recorded. Throws
    // TraceFailure when the trace cannot; destroying a layer without it
    // completes it quietly.
    virtual void close() = 0;
};

// What a logic probe on a simulated fixture's lines shows, for a trace
// that records the bus wires as they stand rather than as the master
// knows them.
class LineProbe {
public:
    virtual bool dtr() const = 0;
    virtual bool rts() const = 0;
    virtual bool txdSpace() const = 0;  // break on: TXD held at its space level
    virtual bool sda() const = 0;
    virtual bool scl() const = 0;

protected:
    ~LineProbe() = default;
};

// A layer over another port: every call goes down unchanged unless the
// layer overrides it, and an override passes it on through PortLayer's own.
// The layer does not own what is below it.
class PortLayer : public PortIo {
public:
    explicit PortLayer(PortIo& below) : below_(below) {}
    void out(uint16_t address, uint8_t value) override { below_.out(address, value); }
    uint8_t in(uint16_t address) override { return below_.in(address); }
    void open(uint16_t address) override { below_.open(address); }
    void idle() override { below_.idle(); }
    void close() override { below_.close(); }

protected:
    PortIo& below() const { return below_; }

private:
    PortIo& below_;
};

}  // namespace platform
