// SPDX-License-Identifier: MIT
// The terminal's input bytes as the keys a PC keyboard would give. ESC and
// a key are ESC and that key: the only byte strings that start with ESC and
// read as one key are the escape sequences of keys (CSI and SS3: cursor,
// editing and function keys with xterm's modifiers, xterm's
// modifyOtherKeys and the kitty keyboard protocol), and one cut short is
// ESC and its bytes as keys. A UTF-8 character is one key in code page 437.
// The terminal's answers to the keyboard queries are noted, not keys.
// No I/O and no clock: the terminal driver feeds it and says when the ESC
// delay has passed; so do the tests and the fuzzer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console/terminal.h"

namespace platform {

class KeyDecoder {
public:
    void feed(uint8_t byte, KeyEvents& out);

    // The bytes so far may be the start of a longer key (an ESC, part of a
    // sequence or of a UTF-8 character): the driver waits the ESC delay for
    // more before it calls idle().
    bool pending() const { return state_ != State::Ground; }

    // The ESC delay has passed with nothing more: what is pending is keys
    // of its own (ESC alone; a sequence cut short; a character cut short).
    void idle(KeyEvents& out);

    // What the terminal has answered so far.
    struct Answers {
        bool keyboardProtocol = false;  // CSI ? flags u: it speaks the kitty protocol
        bool deviceAttributes = false;  // CSI ? ... c: it has answered all it will
    };
    const Answers& answers() const { return answers_; }

private:
    enum class State { Ground, Esc, Csi, Ss3, LinuxFunction, Utf8 };
    // Longer sequences are neither a key's nor an answer's: cut short.
    static constexpr size_t kMaxSequence = 64;

    void ground(uint8_t byte, KeyEvents& out);
    void afterEsc(uint8_t byte, KeyEvents& out);
    void inSequence(uint8_t byte, KeyEvents& out);
    bool onlyDigits() const;  // the sequence's parameters so far
    bool append(uint8_t byte);
    void cutShort(KeyEvents& out);
    void csiEnded(uint8_t final, KeyEvents& out);
    void ss3Ended(uint8_t final, KeyEvents& out);
    void startUtf8(uint8_t lead, KeyEvents& out);
    void inUtf8(uint8_t byte, KeyEvents& out);

    State state_ = State::Ground;
    std::array<uint8_t, kMaxSequence> sequence_{};  // after the ESC: '[' or 'O' and what followed
    size_t length_ = 0;
    char32_t codePoint_ = 0;  // UTF-8: the bits so far
    char32_t least_ = 0;      // UTF-8: the least code point this length may carry
    int continuations_ = 0;   // UTF-8: bytes still to come
    Answers answers_;
};

}  // namespace platform
