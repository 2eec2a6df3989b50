// SPDX-License-Identifier: MIT
// The 7-bit addresses a chip on the bus may answer on. The bus keeps the
// rest for itself: 0x00..0x02 (the general call, other bus formats) and
// 0x78..0x7F (10-bit addressing and future use).
#pragma once

#include <cstdint>

constexpr uint8_t kFirstDeviceAddress = 0x03;
constexpr uint8_t kLastDeviceAddress = 0x77;

constexpr bool IsDeviceAddress(unsigned address) {
    return address >= kFirstDeviceAddress && address <= kLastDeviceAddress;
}
