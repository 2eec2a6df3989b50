// SPDX-License-Identifier: MIT
// A simulated LM75 temperature sensor: a pointer register chooses the
// temperature (read only), configuration, hysteresis or overshoot
// register. The temperatures are 9-bit two's complement in half degrees,
// sent as two bytes, most significant first, in bits 15..7; a read runs on
// over the same register.
#pragma once

#include <cstdint>

#include "sim/sim_chip.h"

namespace platform {

class SimLm75 final : public SimChip {
public:
    enum Register : uint8_t { kTemperature = 0, kConfiguration = 1, kHysteresis = 2, kOvershoot = 3 };

    // celsius is measured to the nearest half degree, within -55..125.
    SimLm75(uint8_t address, double celsius);
    void setTemperature(double celsius);

    // A register as the chip holds it (the configuration in the low byte).
    uint16_t registerValue(Register r) const;

    uint8_t address() const override { return address_; }
    bool select(bool read, uint64_t nowUs) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void release(bool stop, uint64_t nowUs) override;

private:
    uint16_t& temperatureRegister(Register r);

    const uint8_t address_;
    uint8_t pointer_ = kTemperature;  // power-up: the temperature
    uint16_t temperature_ = 0;
    uint8_t configuration_ = 0;
    uint16_t hysteresis_ = 75 << 8;  // power-up: 75 C
    uint16_t overshoot_ = 80 << 8;   // power-up: 80 C
    bool pointerNext_ = false;  // a write's first byte sets the pointer
    unsigned byteIndex_ = 0;    // bytes of the register so far in this message
};

}  // namespace platform
