// SPDX-License-Identifier: MIT
// The PC's character set (code page 437) for the characters above ASCII:
// a typed character is kept in the one-byte cell as the PC would keep it,
// and drawn back as the same character.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The code 0x80..0xFF of a character; nullopt when code page 437 has none
// (ASCII and the control characters are not looked up here).
std::optional<uint8_t> Cp437FromUnicode(char32_t c);

// The character of a code 0x80..0xFF.
char32_t UnicodeFromCp437(uint8_t code);

}  // namespace platform
