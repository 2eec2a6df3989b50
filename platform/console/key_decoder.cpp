// SPDX-License-Identifier: MIT
// Terminal input to PC keys: Alt as the PC's scan codes, UTF-8 as code page
// 437, sequences the terminfo entry did not name dropped whole.
#include "platform/console/key_decoder.h"

#include <string_view>

#include "platform/console/cp437.h"
#include "platform/console/curses_keys.h"

namespace platform {

namespace {
constexpr int kEsc = 27;
constexpr int kCtrlC = 3;
constexpr int kDel = 0x7F;
constexpr uint8_t kUnknownChar = '?';

// The PC's scan code for Alt and a key, 0 when the PC gives none. Upper-case
// letters are the same keys as lower-case.
uint8_t AltScanCode(int ch) {
    struct Row {
        std::string_view keys;
        uint8_t first;
    };
    static constexpr Row kRows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C},
                                    {"123456789", 0x78},  {"0-=", 0x81}};
    const int c = (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch;
    for (const Row& row : kRows) {
        const size_t at = row.keys.find(static_cast<char>(c));
        if (at != std::string_view::npos) return static_cast<uint8_t>(row.first + at);
    }
    return 0;
}

void Deliver(const Decoded& d, KeyEvents& out) {
    switch (d.kind) {
        case Decoded::Kind::Key: out.key(d.key); break;
        case Decoded::Kind::Break: out.ctrlBreak(); break;
        case Decoded::Kind::None: break;
    }
}

// Alt and a printable key. Alt+Space is a space on the PC; the other keys
// without an Alt code (punctuation) give nothing there, and nothing here.
void DeliverAlt(int ch, KeyEvents& out) {
    if (ch == ' ') {
        out.key(KeyCode::Char(' '));
    } else if (const uint8_t scan = AltScanCode(ch)) {
        out.key(KeyCode::Extended(scan));
    }
}

// A whole UTF-8 character: its code page 437 code, or '?' (one character,
// which the value reader rejects as the PC would any stray key) when the
// PC's character set has none or the bytes were no proper character.
void DeliverCharacter(char32_t c, char32_t least, KeyEvents& out) {
    const bool proper = c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    const auto code = proper ? Cp437FromUnicode(c) : std::nullopt;
    out.key(KeyCode::Char(code ? *code : kUnknownChar));
}
}  // namespace

void KeyDecoder::feed(int value, KeyEvents& out) {
    switch (state_) {
        case State::Ground: ground(value, out); return;
        case State::Esc: afterEsc(value, out); return;
        case State::Sequence: inSequence(value, out); return;
        case State::Utf8: inUtf8(value, out); return;
    }
}

void KeyDecoder::idle(KeyEvents& out) {
    switch (state_) {
        case State::Ground: return;
        case State::Esc: out.key(KeyCode::Char(kEsc)); break;
        // ESC O or ESC [ with nothing after it was Alt+O or Alt+[.
        case State::Sequence:
            if (!sequenceBody_) DeliverAlt(introducer_, out);
            break;
        // A character cut short (or a terminal that does not speak UTF-8).
        case State::Utf8: out.key(KeyCode::Char(kUnknownChar)); break;
    }
    state_ = State::Ground;
}

void KeyDecoder::ground(int value, KeyEvents& out) {
    if (value == kEsc) {
        state_ = State::Esc;
    } else if (value >= 0x80 && value <= 0xFF) {
        startUtf8(value, out);
    } else {
        Deliver(DecodeKey(value), out);
    }
}

// What follows an ESC at once (ncurses found no key sequence in it):
//   a letter, digit, '-' or '=': Alt and that key, as the PC's scan code;
//   '[' or 'O': the start of a sequence the terminfo entry does not name
//     (Alt+arrow, say), dropped whole rather than read as a string of keys;
//   other printable keys and control characters (Alt+Enter, Alt+Backspace):
//     nothing, as on the PC, which has no Alt code for them;
//   Ctrl-C: Ctrl-Break, always;
//   another ESC, a function or cursor key, a non-ASCII byte: the ESC was
//     typed on its own, and the value starts afresh.
void KeyDecoder::afterEsc(int value, KeyEvents& out) {
    state_ = State::Ground;
    if (value == '[' || value == 'O') {
        state_ = State::Sequence;
        introducer_ = value;
        sequenceBody_ = false;
    } else if (value >= ' ' && value < kDel) {
        DeliverAlt(value, out);
    } else if (value == kCtrlC) {
        out.ctrlBreak();
    } else if (value == kEsc || value > kDel) {
        out.key(KeyCode::Char(kEsc));
        ground(value, out);
    }
}

// CSI or SS3 syntax: parameter and intermediate bytes 0x20..0x3F, then one
// final byte 0x40..0x7E. Anything else cuts the sequence short.
void KeyDecoder::inSequence(int value, KeyEvents& out) {
    if (value >= 0x20 && value <= 0x3F) {
        sequenceBody_ = true;
        return;
    }
    state_ = State::Ground;
    if (value >= 0x40 && value <= 0x7E) return;
    ground(value, out);
}

void KeyDecoder::startUtf8(int lead, KeyEvents& out) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations_ = 1;
        codePoint_ = static_cast<char32_t>(lead & 0x1F);
        least_ = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations_ = 2;
        codePoint_ = static_cast<char32_t>(lead & 0x0F);
        least_ = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations_ = 3;
        codePoint_ = static_cast<char32_t>(lead & 0x07);
        least_ = 0x10000;
    } else {
        out.key(KeyCode::Char(kUnknownChar));  // no character starts with this byte
        return;
    }
    state_ = State::Utf8;
}

void KeyDecoder::inUtf8(int value, KeyEvents& out) {
    if (value >= 0x80 && value <= 0xBF) {
        codePoint_ = (codePoint_ << 6) | static_cast<char32_t>(value & 0x3F);
        if (--continuations_ == 0) {
            state_ = State::Ground;
            DeliverCharacter(codePoint_, least_, out);
        }
        return;
    }
    // Cut short: what came so far is one unknown character.
    state_ = State::Ground;
    out.key(KeyCode::Char(kUnknownChar));
    ground(value, out);
}

}  // namespace platform
