// SPDX-License-Identifier: MIT
// The PC keyboard's codes for the keys a terminal reports: the function,
// cursor and editing keys and the characters, each alone and with Shift,
// Ctrl and Alt, as the PC's BIOS gives them (a character, or 0 and a scan
// code; a key the PC has no code for gives nothing).
#pragma once

#include "platform/console/keys.h"

namespace platform {

// The keys a terminal names by an escape sequence rather than types as text.
enum class NamedKey {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
    Tab, Enter, Backspace, Esc,
};

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// The modifier parameter of xterm's sequences and of the kitty protocol:
// 1 plus a bit each for Shift (1), Alt (2) and Ctrl (4); Meta (32) counts
// as Alt, the other bits (Super, Hyper, the locks) as nothing.
Modifiers ModifiersFromParameter(long parameter);

struct PcKey {
    enum class Kind { None, Key, Break };
    Kind kind = Kind::None;
    KeyCode key{};

    bool operator==(const PcKey&) const = default;
};

PcKey PcKeyOf(NamedKey key, Modifiers mods);

// The key that types the character c (a Unicode code point, lower case for
// a letter) when pressed alone, pressed with mods. Ctrl with C is
// Ctrl-Break whatever else is held.
PcKey PcKeyOfCharacter(char32_t c, Modifiers mods);

}  // namespace platform
