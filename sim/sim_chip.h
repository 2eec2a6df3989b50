// SPDX-License-Identifier: MIT
// A chip on the simulated bus (the PCF8574, a 24C02, an LM75 ...), as the
// bus model drives it: the model follows the bus edge by edge and hands the
// chip whole bytes. Only the chip whose address came drives SDA, and only
// where the model says (acknowledges, the bits of a byte it sends).
#pragma once

#include <cstdint>

namespace platform {

class SimChip {
public:
    virtual ~SimChip() = default;

    virtual uint8_t address() const = 0;  // 7-bit
    // Its address came after a START, with the read bit as given; true
    // acknowledges it. nowUs: the fixture's time.
    virtual bool select(bool read, uint64_t nowUs) = 0;
    // A byte written to it after its address; true acknowledges it.
    virtual bool write(uint8_t byte) = 0;
    // The next byte it sends in a read, taken as the byte begins.
    virtual uint8_t read() = 0;
    // The START (stop false) or STOP that ends a transfer it acknowledged its address in.
    virtual void release(bool stop, uint64_t nowUs) = 0;

    // What every chip on the bus hears, for a chip that acts on it or keeps
    // a record of it; by default nothing.
    // The clock rose on the acknowledge of a byte it took (a PCF8574's pins change here).
    virtual void acknowledgeClock() {}
    // The master's answer to a byte it sent: ack wants another.
    virtual void answered(bool ack) { static_cast<void>(ack); }
    virtual void heardStart(bool repeated) { static_cast<void>(repeated); }
    virtual void heardStop() {}
    // An address byte, and whether this chip acknowledged it.
    virtual void heardAddress(uint8_t addressByte, bool mine) {
        static_cast<void>(addressByte);
        static_cast<void>(mine);
    }
    // A START or STOP came after bits whole bits of a byte (the address
    // byte, or one to or from this chip: mine).
    virtual void heardAbort(int bits, bool mine) {
        static_cast<void>(bits);
        static_cast<void>(mine);
    }
};

}  // namespace platform
