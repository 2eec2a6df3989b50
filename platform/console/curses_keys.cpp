// SPDX-License-Identifier: MIT
// ncurses key values to PC key codes: characters as themselves, editing keys
// as their control codes, function and cursor keys as 0 + scan code.
#include "platform/console/curses_keys.h"

#include <curses.h>

#include <array>

namespace platform {

namespace {
constexpr int kCtrlC = 3;
constexpr int kDelete = 127;
constexpr uint8_t kCtrlAtScan = 0x03;

Decoded Key(KeyCode k) { return Decoded{Decoded::Kind::Key, k}; }
Decoded Ext(uint8_t scan) { return Key(KeyCode::Extended(scan)); }
}  // namespace

Decoded DecodeKey(int k) {
    using namespace key;
    if (k == kCtrlC) return Decoded{Decoded::Kind::Break, {}};  // Ctrl-Break
    if (k == KEY_BACKSPACE || k == kDelete || k == kBackspace) return Key(KeyCode::Char(kBackspace));
    if (k == KEY_ENTER) return Key(KeyCode::Char(kEnter));
    // Ctrl-@ is NUL, which would read as an extended key with scan code 0;
    // the PC keyboard reports it as 0 and scan code 3.
    if (k == 0) return Ext(kCtrlAtScan);
    if (k >= 0 && k <= 0x7F) return Key(KeyCode::Char(static_cast<uint8_t>(k)));
    if (k >= KEY_F(1) && k <= KEY_F(10)) return Ext(static_cast<uint8_t>(kF1 + (k - KEY_F(1))));
    if (k == KEY_F(11)) return Ext(kF11);
    if (k == KEY_F(12)) return Ext(kF12);
    // xterm-like terminals report Shift+F1..F10 as F13..F22.
    if (k >= KEY_F(13) && k <= KEY_F(22)) return Ext(static_cast<uint8_t>(kShiftF1 + (k - KEY_F(13))));
    switch (k) {
        case KEY_HOME:
        case KEY_A1: return Ext(kHome);
        case KEY_UP: return Ext(kUp);
        case KEY_PPAGE:
        case KEY_A3: return Ext(kPgUp);
        case KEY_LEFT: return Ext(kLeft);
        case KEY_RIGHT: return Ext(kRight);
        case KEY_END:
        case KEY_C1: return Ext(kEnd);
        case KEY_DOWN: return Ext(kDown);
        case KEY_NPAGE:
        case KEY_C3: return Ext(kPgDn);
        case KEY_IC: return Ext(kIns);
        case KEY_DC: return Ext(kDel);
        default: return Decoded{};
    }
}

void DefineMissingKeys() {
    static constexpr std::array<const char*, 10> kShiftF{
        "\033[1;2P",  "\033[1;2Q",  "\033[1;2R",  "\033[1;2S",  "\033[15;2~",
        "\033[17;2~", "\033[18;2~", "\033[19;2~", "\033[20;2~", "\033[21;2~"};
    for (size_t i = 0; i < kShiftF.size(); ++i)
        if (key_defined(kShiftF[i]) == 0) define_key(kShiftF[i], KEY_F(13 + static_cast<int>(i)));
}

}  // namespace platform
