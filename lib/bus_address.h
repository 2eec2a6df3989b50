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

// What the bus keeps a 7-bit address outside 0x03..0x77 for, for messages
// that refuse it; nullptr for a device address.
constexpr const char* ReservedAddressUse(unsigned address) {
    if (address < kFirstDeviceAddress) return "the general call and other bus formats";
    if (address > kLastDeviceAddress && address <= 0x7F) return "10-bit addressing and future use";
    return nullptr;
}
