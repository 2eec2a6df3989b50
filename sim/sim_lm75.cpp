// SPDX-License-Identifier: MIT
// The simulated LM75's registers.
#include "sim/sim_lm75.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr uint8_t kPointerBits = 0x03;
constexpr uint16_t kNineBits = 0xFF80;  // bits 15..7: what a 9-bit register keeps

// Half degrees in bits 15..7, two's complement.
uint16_t NineBit(double celsius) {
    const long halves = std::lround(std::clamp(celsius, -55.0, 125.0) * 2.0);
    return static_cast<uint16_t>((static_cast<unsigned long>(halves) << 7) & kNineBits);
}
}  // namespace

SimLm75::SimLm75(uint8_t address, double celsius) : address_(address) { setTemperature(celsius); }

void SimLm75::setTemperature(double celsius) { temperature_ = NineBit(celsius); }

uint16_t SimLm75::registerValue(Register r) const {
    switch (r) {
        case kTemperature: return temperature_;
        case kConfiguration: return configuration_;
        case kHysteresis: return hysteresis_;
        case kOvershoot: return overshoot_;
    }
    return 0;
}

uint16_t& SimLm75::temperatureRegister(Register r) {
    return r == kHysteresis ? hysteresis_ : r == kOvershoot ? overshoot_ : temperature_;
}

bool SimLm75::select(bool read, uint64_t) {
    pointerNext_ = !read;
    byteIndex_ = 0;
    return true;
}

bool SimLm75::write(uint8_t byte) {
    if (pointerNext_) {
        pointer_ = byte & kPointerBits;
        pointerNext_ = false;
        return true;
    }
    const unsigned index = byteIndex_++;
    if (pointer_ == kConfiguration) {
        configuration_ = byte;
    } else if (pointer_ != kTemperature && index < 2) {
        // The temperature is the chip's to measure; a write to it changes nothing.
        uint16_t& r = temperatureRegister(static_cast<Register>(pointer_));
        const uint16_t v = index == 0 ? static_cast<uint16_t>(byte << 8 | (r & 0xFF)) : static_cast<uint16_t>((r & 0xFF00) | byte);
        r = static_cast<uint16_t>(v & kNineBits);
    }
    return true;
}

uint8_t SimLm75::read() {
    const unsigned index = byteIndex_++;
    if (pointer_ == kConfiguration) return configuration_;
    const uint16_t r = registerValue(static_cast<Register>(pointer_));
    return static_cast<uint8_t>(index % 2 == 0 ? r >> 8 : r & 0xFF);
}

void SimLm75::release(bool, uint64_t) {}

}  // namespace platform
