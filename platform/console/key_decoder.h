// SPDX-License-Identifier: MIT
// The terminal's input as PC key codes: the values ncurses reads (bytes and
// KEY_* codes) go in one by one; out come the keys a PC keyboard would give,
// with Alt+key (which a terminal sends as ESC and the key) read as the PC's
// Alt scan code, and a UTF-8 character as one key in code page 437.
// No I/O and no clock: the terminal driver feeds it, and so do the tests.
#pragma once

#include <cstdint>

#include "platform/console/terminal.h"

namespace platform {

class KeyDecoder {
public:
    // One value from wgetch (never ERR).
    void feed(int value, KeyEvents& out);

    // Nothing more to read for now. ncurses has already waited the ESC delay
    // after an ESC before it returned it, so an ESC still pending here was
    // typed on its own.
    void idle(KeyEvents& out);

private:
    enum class State { Ground, Esc, Sequence, Utf8 };

    void ground(int value, KeyEvents& out);
    void afterEsc(int value, KeyEvents& out);
    void inSequence(int value, KeyEvents& out);
    void inUtf8(int value, KeyEvents& out);
    void startUtf8(int lead, KeyEvents& out);

    State state_ = State::Ground;
    int introducer_ = 0;     // '[' or 'O' after the ESC of a sequence
    bool sequenceBody_ = false;  // something followed the introducer
    char32_t codePoint_ = 0; // UTF-8: the bits so far
    char32_t least_ = 0;     // UTF-8: the least code point this length may carry
    int continuations_ = 0;  // UTF-8: bytes still to come
};

}  // namespace platform
