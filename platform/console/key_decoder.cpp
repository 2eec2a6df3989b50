// SPDX-License-Identifier: MIT
// Terminal input to PC keys: the escape sequences of keys parsed here and
// looked up in the PC key table; everything else byte by byte.
#include "platform/console/key_decoder.h"

#include "platform/console/pc_key_table.h"

namespace platform {

namespace {
constexpr uint8_t kEsc = 27;
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kDelCharacter = 0x7F;  // what most terminals send for Backspace
constexpr uint8_t kUnknownChar = '?';
constexpr uint8_t kCtrlAtScan = 0x03;    // NUL: the PC's Ctrl-@, 0 and 3

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

void Deliver(const PcKey& k, KeyEvents& out) {
    switch (k.kind) {
        case PcKey::Kind::Key: out.key(k.key); break;
        case PcKey::Kind::Break: out.ctrlBreak(); break;
        case PcKey::Kind::None: break;
    }
}

void DeliverNamed(NamedKey key, Modifiers mods, KeyEvents& out) { Deliver(PcKeyOf(key, mods), out); }

// The parameters of a CSI or SS3 sequence: "1;5" of CSI 1;5A. Only the
// first part of each is kept ("97:65" of the kitty protocol is 97).
struct Parameters {
    static constexpr size_t kMax = 4;
    std::array<long, kMax> values{};  // 0 where left out
    size_t count = 0;
    uint8_t marker = 0;     // a private marker '<' .. '?' before them, 0 when none
    bool other = false;     // intermediate bytes or markers in the middle: no key's

    long at(size_t i, long absent) const { return i < count && values[i] != 0 ? values[i] : absent; }
};

Parameters Parse(const uint8_t* bytes, size_t n) {
    constexpr long kLargest = 10000000;  // above any key code; no overflow
    Parameters p;
    size_t i = 0;
    if (n > 0 && bytes[0] >= '<' && bytes[0] <= '?') p.marker = bytes[i++];
    bool subParameter = false;
    if (i < n) p.count = 1;
    for (; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b >= '0' && b <= '9') {
            long& v = p.values[p.count - 1];
            if (!subParameter && v < kLargest) v = v * 10 + (b - '0');
        } else if (b == ':') {
            subParameter = true;
        } else if (b == ';') {
            subParameter = false;
            if (p.count == Parameters::kMax) {
                p.other = true;
                break;
            }
            ++p.count;
        } else {
            p.other = true;
        }
    }
    return p;
}

// CSI n ~: the keys of the VT220 editing block and function keys, with
// the Linux console's F13..F20 (which it sends for Shift+F1..F8).
bool TildeKey(long n, NamedKey& key, bool& shifted) {
    shifted = false;
    switch (n) {
        case 1: case 7: key = NamedKey::Home; return true;
        case 2: key = NamedKey::Ins; return true;
        case 3: key = NamedKey::Del; return true;
        case 4: case 8: key = NamedKey::End; return true;
        case 5: key = NamedKey::PgUp; return true;
        case 6: key = NamedKey::PgDn; return true;
        case 11: case 12: case 13: case 14: case 15:
            key = static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (n - 11));
            return true;
        case 17: case 18: case 19: case 20: case 21:
            key = static_cast<NamedKey>(static_cast<int>(NamedKey::F6) + (n - 17));
            return true;
        case 23: key = NamedKey::F11; return true;
        case 24: key = NamedKey::F12; return true;
        case 25: case 26: key = static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (n - 25)); break;
        case 28: case 29: key = static_cast<NamedKey>(static_cast<int>(NamedKey::F3) + (n - 28)); break;
        case 31: case 32: case 33: case 34:
            key = static_cast<NamedKey>(static_cast<int>(NamedKey::F5) + (n - 31));
            break;
        default: return false;
    }
    shifted = true;
    return true;
}

// The final byte of CSI 1;m X and SS3 X for the cursor keys and F1..F4.
bool LetterKey(uint8_t final, NamedKey& key) {
    switch (final) {
        case 'A': key = NamedKey::Up; return true;
        case 'B': key = NamedKey::Down; return true;
        case 'C': key = NamedKey::Right; return true;
        case 'D': key = NamedKey::Left; return true;
        case 'H': key = NamedKey::Home; return true;
        case 'F': key = NamedKey::End; return true;
        case 'P': key = NamedKey::F1; return true;
        case 'Q': key = NamedKey::F2; return true;
        case 'R': key = NamedKey::F3; return true;
        case 'S': key = NamedKey::F4; return true;
        default: return false;
    }
}

// A key by its code, as modifyOtherKeys (CSI 27;m;code ~) and the kitty
// protocol (CSI code;m u) report it: a character, a key with a control
// code of its own, or one of the kitty protocol's keypad keys.
void DeliverCode(long code, Modifiers mods, KeyEvents& out) {
    switch (code) {
        case 9: DeliverNamed(NamedKey::Tab, mods, out); return;
        case 13: DeliverNamed(NamedKey::Enter, mods, out); return;
        case 27: DeliverNamed(NamedKey::Esc, mods, out); return;
        case 8:
        case kDelCharacter: DeliverNamed(NamedKey::Backspace, mods, out); return;
        default: break;
    }
    // The kitty protocol's keypad keys, KP_0 (57399) .. KP_DELETE (57426),
    // as the keys they type or are.
    constexpr long kKeypadFirst = 57399;
    static constexpr char kKeypadText[] = "0123456789./*-+\r=,";
    static constexpr NamedKey kKeypadKeys[] = {NamedKey::Left, NamedKey::Right, NamedKey::Up,   NamedKey::Down,
                                               NamedKey::PgUp, NamedKey::PgDn,  NamedKey::Home, NamedKey::End,
                                               NamedKey::Ins,  NamedKey::Del};
    constexpr long kTextKeys = sizeof kKeypadText - 1;
    if (code >= kKeypadFirst && code < kKeypadFirst + kTextKeys) {
        const char c = kKeypadText[code - kKeypadFirst];
        if (c == '\r')
            DeliverNamed(NamedKey::Enter, mods, out);
        else
            Deliver(PcKeyOfCharacter(static_cast<char32_t>(c), mods), out);
        return;
    }
    if (code >= kKeypadFirst + kTextKeys && code < kKeypadFirst + kTextKeys + 10) {
        DeliverNamed(kKeypadKeys[code - kKeypadFirst - kTextKeys], mods, out);
        return;
    }
    // The rest of the private use area: keys the PC lacks (F13.., media keys).
    if (code >= 0xE000 && code <= 0xF8FF) return;
    Deliver(PcKeyOfCharacter(static_cast<char32_t>(code), mods), out);
}
}  // namespace

void KeyDecoder::feed(uint8_t byte, KeyEvents& out) {
    switch (state_) {
        case State::Ground: ground(byte, out); return;
        case State::Esc: afterEsc(byte, out); return;
        case State::Csi:
        case State::Ss3:
        case State::LinuxFunction: inSequence(byte, out); return;
        case State::Utf8: inUtf8(byte, out); return;
    }
}

void KeyDecoder::idle(KeyEvents& out) {
    switch (state_) {
        case State::Ground: return;
        case State::Esc:
            state_ = State::Ground;
            out.key(KeyCode::Char(kEsc));
            return;
        case State::Csi:
        case State::Ss3:
        case State::LinuxFunction: cutShort(out); return;
        // A character cut short (or a terminal that does not speak UTF-8).
        case State::Utf8:
            state_ = State::Ground;
            out.key(KeyCode::Char(kUnknownChar));
            return;
    }
}

void KeyDecoder::ground(uint8_t byte, KeyEvents& out) {
    switch (byte) {
        case kEsc: state_ = State::Esc; return;
        case kCtrlC: out.ctrlBreak(); return;
        case key::kBackspace:
        case kDelCharacter: out.key(KeyCode::Char(key::kBackspace)); return;
        // Ctrl-@ is NUL, which would read as an extended key with scan code 0.
        case 0: out.key(KeyCode::Extended(kCtrlAtScan)); return;
        default: break;
    }
    if (byte >= 0x80)
        startUtf8(byte, out);
    else
        out.key(KeyCode::Char(byte));
}

// ESC [ and ESC O may start a key's sequence; any other byte is a key of
// its own, after the ESC.
void KeyDecoder::afterEsc(uint8_t byte, KeyEvents& out) {
    if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::Csi : State::Ss3;
        sequence_[0] = byte;
        length_ = 1;
        return;
    }
    state_ = State::Ground;
    out.key(KeyCode::Char(kEsc));
    ground(byte, out);
}

// CSI: parameter and intermediate bytes 0x20..0x3F, then one final byte
// 0x40..0x7E; SS3: digits, then the final byte; the Linux console's
// ESC [ [ and a letter for F1..F5; rxvt's CSI n $ (Shift and an editing or
// function key), whose '$' would otherwise start the intermediate bytes.
// Any other byte cuts the sequence short and is a key of its own after it.
void KeyDecoder::inSequence(uint8_t byte, KeyEvents& out) {
    if (state_ == State::Csi && length_ == 1 && byte == '[') {
        state_ = State::LinuxFunction;
        if (append(byte)) return;
    } else if (IsFinal(byte) || (state_ == State::Csi && byte == '$' && onlyDigits())) {
        const State was = state_;
        state_ = State::Ground;
        if (was == State::Csi) {
            csiEnded(byte, out);
        } else if (was == State::Ss3) {
            ss3Ended(byte, out);
        } else if (byte >= 'A' && byte <= 'E') {
            DeliverNamed(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (byte - 'A')), {}, out);
        }
        return;
    } else if (state_ == State::Csi ? (byte >= 0x20 && byte <= 0x3F)
                                    : state_ == State::Ss3 && ((byte >= '0' && byte <= '9') || byte == ';')) {
        if (append(byte)) return;
    }
    cutShort(out);
    ground(byte, out);
}

bool KeyDecoder::onlyDigits() const {
    for (size_t i = 1; i < length_; ++i)
        if (sequence_[i] < '0' || sequence_[i] > '9') return false;
    return length_ > 1;
}

bool KeyDecoder::append(uint8_t byte) {
    if (length_ == sequence_.size()) return false;
    sequence_[length_++] = byte;
    return true;
}

void KeyDecoder::cutShort(KeyEvents& out) {
    state_ = State::Ground;
    out.key(KeyCode::Char(kEsc));
    for (size_t i = 0; i < length_; ++i) ground(sequence_[i], out);
}

void KeyDecoder::csiEnded(uint8_t final, KeyEvents& out) {
    const Parameters p = Parse(sequence_.data() + 1, length_ - 1);
    if (p.marker == '?') {
        if (final == 'u') answers_.keyboardProtocol = true;
        if (final == 'c') answers_.deviceAttributes = true;
        return;
    }
    if (p.marker != 0 || p.other) return;  // an answer to nothing we asked, or no key's
    Modifiers mods = ModifiersFromParameter(p.at(1, 1));
    NamedKey key{};
    if (LetterKey(final, key)) {
        DeliverNamed(key, mods, out);
    } else if (final >= 'a' && final <= 'd' && LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), key)) {
        mods.shift = true;  // rxvt's Shift with the cursor keys
        DeliverNamed(key, mods, out);
    } else if (final == '$' || final == '^' || final == '@') {
        // rxvt's modifiers as the final byte: Shift, Ctrl, Ctrl+Shift.
        bool shifted = false;
        if (p.count != 1 || !TildeKey(p.at(0, 0), key, shifted)) return;
        DeliverNamed(key, Modifiers{shifted || final != '^', false, final != '$'}, out);
    } else if (final == 'Z') {  // back tab: Shift+Tab
        mods.shift = true;
        DeliverNamed(NamedKey::Tab, mods, out);
    } else if (final == '~' && p.at(0, 0) == 27 && p.count == 3) {  // modifyOtherKeys
        DeliverCode(p.at(2, 0), mods, out);
    } else if (final == '~') {
        bool shifted = false;
        if (!TildeKey(p.at(0, 0), key, shifted)) return;
        mods.shift = mods.shift || shifted;
        DeliverNamed(key, mods, out);
    } else if (final == 'u') {  // the kitty protocol, and modifyOtherKeys in its CSI u form
        DeliverCode(p.at(0, 0), mods, out);
    }
    // Any other final byte: a key the PC lacks (keypad 5, focus reports, ...).
}

// SS3 X: cursor keys and F1..F4 (some terminals put the modifier
// parameter before X), and the keypad in its application mode.
void KeyDecoder::ss3Ended(uint8_t final, KeyEvents& out) {
    const Parameters p = Parse(sequence_.data() + 1, length_ - 1);
    const Modifiers mods = ModifiersFromParameter(p.count == 0 ? 1 : p.values[p.count - 1]);
    NamedKey key{};
    static constexpr char kKeypad[] = "*+,-./0123456789";  // SS3 j .. SS3 y
    if (LetterKey(final, key)) {
        DeliverNamed(key, mods, out);
    } else if (final >= 'a' && final <= 'd' && LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), key)) {
        DeliverNamed(key, Modifiers{false, false, true}, out);  // rxvt's Ctrl with the cursor keys
    } else if (final == 'M') {
        DeliverNamed(NamedKey::Enter, mods, out);
    } else if (final == 'X') {
        Deliver(PcKeyOfCharacter('=', mods), out);
    } else if (final >= 'j' && final <= 'y') {
        Deliver(PcKeyOfCharacter(static_cast<char32_t>(kKeypad[final - 'j']), mods), out);
    }
}

void KeyDecoder::startUtf8(uint8_t lead, KeyEvents& out) {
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

void KeyDecoder::inUtf8(uint8_t byte, KeyEvents& out) {
    if (byte >= 0x80 && byte <= 0xBF) {
        codePoint_ = (codePoint_ << 6) | static_cast<char32_t>(byte & 0x3F);
        if (--continuations_ == 0) {
            state_ = State::Ground;
            const bool proper = codePoint_ >= least_ && codePoint_ <= 0x10FFFF &&
                                !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
            const PcKey k = PcKeyOfCharacter(codePoint_, {});
            out.key(proper && k.kind == PcKey::Kind::Key ? k.key : KeyCode::Char(kUnknownChar));
        }
        return;
    }
    // Cut short: what came so far is one unknown character.
    state_ = State::Ground;
    out.key(KeyCode::Char(kUnknownChar));
    ground(byte, out);
}

}  // namespace platform
