// SPDX-License-Identifier: MIT
// The 8250-family UART as the tools use it: the three registers, their bits,
// and the four standard COM ports. The one place these numbers live.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

// Register offsets from a port's base address.
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kModemStatus = 6;

// Bits of the registers that the tools use.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

// Base addresses of COM1..COM4, in that order.
constexpr std::array<uint16_t, 4> kComBases{0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Every COM base is a multiple of 8, so the low three bits are the register.
constexpr uint16_t RegisterOffset(uint16_t address) { return address & 7; }
constexpr uint16_t PortBaseOf(uint16_t address) { return address & ~7; }

// COM1..COM4 for the four standard base addresses, 0 for anything else.
constexpr int ComNumber(uint16_t base) {
    for (std::size_t i = 0; i < kComBases.size(); ++i)
        if (kComBases[i] == base) return static_cast<int>(i) + 1;
    return 0;
}

}  // namespace platform
