// SPDX-License-Identifier: MIT
// Line states that reach the port another way than through its registers:
// an adapter in bit-bang mode sends a whole transaction's line states in
// one stream and samples CTS on its own clock. A layer that records the
// lines (the trace) takes them from the backend through this, each with its
// time on the stack's clock, in time order and never before what the
// layer saw through the registers.
#pragma once

#include <cstdint>

namespace platform {

class LineRecorder {
public:
    // The modem control register's value (DTR, RTS) set at ns.
    virtual void linesSet(uint64_t ns, uint8_t modemControl) = 0;
    // The modem status register (CTS: SDA) as sampled at ns.
    virtual void statusSampled(uint64_t ns, uint8_t modemStatus) = 0;

protected:
    ~LineRecorder() = default;
};

}  // namespace platform
