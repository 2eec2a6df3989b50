// SPDX-License-Identifier: MIT
// Hexadecimal as messages and event texts write it: 0x, upper-case digits.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

inline std::string Hex(unsigned value, int minDigits = 1) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", minDigits, value);
    return text;
}

}  // namespace platform
