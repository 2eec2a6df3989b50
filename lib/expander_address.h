// SPDX-License-Identifier: MIT
// Where an expander answers: a PCF8574 on 0x20..0x27, a PCF8574A on
// 0x38..0x3F, its three address pins giving the low three bits. The one
// place these ranges are written.
#pragma once

#include <cstdint>
#include <string>

struct ExpanderAddressRange {
    uint8_t first;
    uint8_t last;
    const char* chip;
};

inline constexpr ExpanderAddressRange kExpanderAddressRanges[] = {{0x20, 0x27, "PCF8574"}, {0x38, 0x3F, "PCF8574A"}};

// All address pins tied low, on a PCF8574.
constexpr uint8_t kDefaultExpanderAddress = 0x20;

constexpr bool IsExpanderAddress(unsigned address) {
    for (const ExpanderAddressRange& r : kExpanderAddressRanges)
        if (address >= r.first && address <= r.last) return true;
    return false;
}

// "0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A)", for messages.
std::string ExpanderAddressRangesText();
