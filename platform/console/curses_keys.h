// SPDX-License-Identifier: MIT
// Key decoding for the terminal driver: ncurses key values to PC key codes.
#pragma once

#include "platform/console/keys.h"

namespace platform {

struct Decoded {
    enum class Kind { None, Key, Break };
    Kind kind = Kind::None;
    KeyCode key{};
};

// One value from wgetch on its own: an ASCII byte, or a KEY_* code. Keys the
// PC keyboard has no code for decode to None; bytes above ASCII are parts of
// UTF-8 characters, which KeyDecoder puts together.
Decoded DecodeKey(int k);

// Teaches the current ncurses screen the xterm sequences of Shift+F1..F10
// where its terminfo entry lacks them (TERM=screen under tmux does), so that
// they do not arrive as ESC and a string of characters.
void DefineMissingKeys();

}  // namespace platform
