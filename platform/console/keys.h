// SPDX-License-Identifier: MIT
// PC key codes: a character, or 0 followed by a scan code for an extended
// key. The PC key table (pc_key_table.h) holds every key's code.
#pragma once

#include <cstdint>

namespace platform {

struct KeyCode {
    uint8_t ch = 0;    // 0: an extended key, its scan code follows
    uint8_t scan = 0;  // meaningful only when ch == 0

    static constexpr KeyCode Char(uint8_t c) { return KeyCode{c, 0}; }
    static constexpr KeyCode Extended(uint8_t s) { return KeyCode{0, s}; }

    bool operator==(const KeyCode&) const = default;
};

namespace key {
// Characters.
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;

// Scan codes of extended keys.
constexpr uint8_t kF1 = 0x3B;       // F1..F10: 0x3B..0x44
constexpr uint8_t kShiftF1 = 0x54;  // Shift+F1..F10: 0x54..0x5D
constexpr uint8_t kUp = 0x48;
}  // namespace key

}  // namespace platform
