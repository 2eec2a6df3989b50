// SPDX-License-Identifier: MIT
// A simulated 24C02 serial EEPROM: 256 bytes behind a one-byte word
// address, written in pages of 8 bytes. A write is taken at its STOP and
// then takes a write cycle of 5 ms, during which the chip acknowledges
// nothing, so a master finds its end by acknowledge polling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/sim_chip.h"

namespace platform {

class SimEeprom final : public SimChip {
public:
    static constexpr size_t kSize = 256;
    static constexpr size_t kPageSize = 8;
    static constexpr uint64_t kWriteCycleUs = 5000;
    using Contents = std::array<uint8_t, kSize>;

    // Erased: every byte 0xFF.
    explicit SimEeprom(uint8_t address);
    SimEeprom(uint8_t address, const Contents& contents);

    const Contents& contents() const { return memory_; }

    uint8_t address() const override { return address_; }
    bool select(bool read, uint64_t nowUs) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void release(bool stop, uint64_t nowUs) override;

private:
    const uint8_t address_;
    Contents memory_;
    uint8_t counter_ = 0;  // the word address the next byte reads or writes; power-up 0
    bool writing_ = false;
    bool haveWordAddress_ = false;  // the write's first byte, the word address, has come
    // The page buffer of a write in progress: its bytes and which of them came.
    std::array<uint8_t, kPageSize> page_{};
    uint8_t pageFilled_ = 0;  // a bit per byte of page_
    uint64_t busyUntilUs_ = 0;
};

}  // namespace platform
