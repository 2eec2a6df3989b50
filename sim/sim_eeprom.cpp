// SPDX-License-Identifier: MIT
// The simulated 24C02's word address counter, page buffer and write cycle.
#include "sim/sim_eeprom.h"

namespace platform {

namespace {
constexpr uint8_t kInPage = SimEeprom::kPageSize - 1;
}  // namespace

SimEeprom::SimEeprom(uint8_t address) : address_(address) { memory_.fill(0xFF); }
SimEeprom::SimEeprom(uint8_t address, const Contents& contents) : address_(address), memory_(contents) {}

bool SimEeprom::select(bool read, uint64_t nowUs) {
    if (nowUs < busyUntilUs_) return false;  // inside the write cycle the chip is off the bus
    writing_ = !read;
    haveWordAddress_ = false;
    pageFilled_ = 0;
    return true;
}

bool SimEeprom::write(uint8_t byte) {
    if (!haveWordAddress_) {
        counter_ = byte;
        haveWordAddress_ = true;
        return true;
    }
    // Within its page the counter wraps: a ninth byte overwrites the first.
    const uint8_t at = counter_ & kInPage;
    page_[at] = byte;
    pageFilled_ = static_cast<uint8_t>(pageFilled_ | 1u << at);
    counter_ = static_cast<uint8_t>((counter_ & ~kInPage) | ((counter_ + 1) & kInPage));
    return true;
}

uint8_t SimEeprom::read() {
    // A read runs on through the whole memory, 0xFF to 0x00.
    return memory_[counter_++];
}

void SimEeprom::release(bool stop, uint64_t nowUs) {
    // Only a STOP starts the write cycle; a repeated START drops the page.
    if (writing_ && stop && pageFilled_ != 0) {
        const size_t base = counter_ & ~kInPage;
        for (size_t i = 0; i < kPageSize; ++i)
            if ((pageFilled_ >> i & 1) != 0) memory_[base + i] = page_[i];
        busyUntilUs_ = nowUs + kWriteCycleUs;
    }
    writing_ = false;
    pageFilled_ = 0;
}

}  // namespace platform
