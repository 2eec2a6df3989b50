// SPDX-License-Identifier: MIT
// A chip on the simulated bus besides the expander, as the fixture's bus
// model drives it: the model follows the bus edge by edge and hands the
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
};

}  // namespace platform
