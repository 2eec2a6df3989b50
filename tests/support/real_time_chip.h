// SPDX-License-Identifier: MIT
// A simulated chip whose time is the wall clock: an EEPROM's write cycle in
// real time, as on the bench, behind a fixture that counts only 5 us per
// register access however long the calls to it take (an emulated device).
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "sim/sim_chip.h"

namespace platform {

class RealTimeChip final : public SimChip {
public:
    explicit RealTimeChip(SimChip& chip) : chip_(chip) {}
    uint8_t address() const override { return chip_.address(); }
    bool select(bool read, uint64_t) override { return chip_.select(read, MonotonicMicros()); }
    bool write(uint8_t byte) override { return chip_.write(byte); }
    uint8_t read() override { return chip_.read(); }
    void release(bool stop, uint64_t) override { chip_.release(stop, MonotonicMicros()); }

private:
    SimChip& chip_;
};

}  // namespace platform
