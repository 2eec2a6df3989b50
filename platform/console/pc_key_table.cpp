// SPDX-License-Identifier: MIT
// The PC's key codes as the enhanced keyboard's BIOS reports them. Alt is
// looked at first, then Ctrl, then Shift, as the BIOS does: Ctrl+Alt+X is
// Alt+X, Ctrl+Shift+Left is Ctrl+Left; Shift alone leaves the cursor and
// editing keys as they are.
#include "platform/console/pc_key_table.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/cp437.h"

namespace platform {

namespace {
constexpr uint8_t kUnknownChar = '?';
constexpr uint8_t kCtrlAtScan = 0x03;  // Ctrl-@ (Ctrl+2): 0 and 3, the PC's NUL key

constexpr KeyCode X(uint8_t scan) { return KeyCode::Extended(scan); }
constexpr KeyCode C(uint8_t ch) { return KeyCode::Char(ch); }

struct Row {
    KeyCode plain, shift, ctrl, alt;
};

// In the order of NamedKey.
constexpr std::array<Row, 26> kNamedKeys{{
    //  plain           Shift           Ctrl            Alt
    {X(0x3B),        X(0x54),        X(0x5E),        X(0x68)},  // F1
    {X(0x3C),        X(0x55),        X(0x5F),        X(0x69)},  // F2
    {X(0x3D),        X(0x56),        X(0x60),        X(0x6A)},  // F3
    {X(0x3E),        X(0x57),        X(0x61),        X(0x6B)},  // F4
    {X(0x3F),        X(0x58),        X(0x62),        X(0x6C)},  // F5
    {X(0x40),        X(0x59),        X(0x63),        X(0x6D)},  // F6
    {X(0x41),        X(0x5A),        X(0x64),        X(0x6E)},  // F7
    {X(0x42),        X(0x5B),        X(0x65),        X(0x6F)},  // F8
    {X(0x43),        X(0x5C),        X(0x66),        X(0x70)},  // F9
    {X(0x44),        X(0x5D),        X(0x67),        X(0x71)},  // F10
    {X(0x85),        X(0x87),        X(0x89),        X(0x8B)},  // F11
    {X(0x86),        X(0x88),        X(0x8A),        X(0x8C)},  // F12
    {X(0x47),        X(0x47),        X(0x77),        X(0x97)},  // Home
    {X(0x48),        X(0x48),        X(0x8D),        X(0x98)},  // Up
    {X(0x49),        X(0x49),        X(0x84),        X(0x99)},  // PgUp
    {X(0x4B),        X(0x4B),        X(0x73),        X(0x9B)},  // Left
    {X(0x4D),        X(0x4D),        X(0x74),        X(0x9D)},  // Right
    {X(0x4F),        X(0x4F),        X(0x75),        X(0x9F)},  // End
    {X(0x50),        X(0x50),        X(0x91),        X(0xA0)},  // Down
    {X(0x51),        X(0x51),        X(0x76),        X(0xA1)},  // PgDn
    {X(0x52),        X(0x52),        X(0x92),        X(0xA2)},  // Ins
    {X(0x53),        X(0x53),        X(0x93),        X(0xA3)},  // Del
    {C(key::kTab),   X(0x0F),        X(0x94),        X(0xA5)},  // Tab
    {C(key::kEnter), C(key::kEnter), C(10),          X(0x1C)},  // Enter (Ctrl: line feed)
    {C(key::kBackspace), C(key::kBackspace), C(0x7F), X(0x0E)},  // Backspace (Ctrl: DEL)
    {C(key::kEsc),   C(key::kEsc),   C(key::kEsc),   X(0x01)},  // Esc
}};
static_assert(kNamedKeys.size() == static_cast<size_t>(NamedKey::Esc) + 1, "a row for each NamedKey");

PcKey Key(KeyCode k) { return PcKey{PcKey::Kind::Key, k}; }

// Alt and a key of the main block: the scan code of the key's position.
uint8_t AltScanCode(char32_t c) {
    struct KeyRow {
        std::string_view keys;
        uint8_t first;
    };
    static constexpr KeyRow kRows[] = {{"qwertyuiop[]", 0x10},
                                       {"asdfghjkl;'`", 0x1E},
                                       {"\\zxcvbnm,./", 0x2B},
                                       {"1234567890-=", 0x78}};
    if (c >= 0x80) return 0;
    for (const KeyRow& row : kRows) {
        const size_t at = row.keys.find(static_cast<char>(c));
        if (at != std::string_view::npos) return static_cast<uint8_t>(row.first + at);
    }
    return 0;
}

// The key a shifted character is typed on (US layout), for Ctrl and Alt,
// which the PC reads by key, not by character.
char32_t Unshifted(char32_t c) {
    static constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~";
    static constexpr std::string_view kBase = "1234567890-=[]\\;',./`";
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c >= 0x80) return c;
    const size_t at = kShifted.find(static_cast<char>(c));
    return at == std::string_view::npos ? c : static_cast<char32_t>(kBase[at]);
}

// Ctrl and a key of the main block: the control character it types, or
// nothing where the PC has none (Ctrl+1, Ctrl+;).
PcKey CtrlKey(char32_t base) {
    if (base >= 'a' && base <= 'z') return Key(C(static_cast<uint8_t>(base - 'a' + 1)));
    switch (base) {
        case ' ': return Key(C(' '));
        case '2': return Key(X(kCtrlAtScan));
        case '[': return Key(C(27));
        case '\\': return Key(C(28));
        case ']': return Key(C(29));
        case '6': return Key(C(30));
        case '-': return Key(C(31));
        default: return {};
    }
}
}  // namespace

Modifiers ModifiersFromParameter(long parameter) {
    if (parameter < 1) return {};
    const unsigned long bits = static_cast<unsigned long>(parameter - 1);
    return Modifiers{(bits & 1) != 0, (bits & (2 | 32)) != 0, (bits & 4) != 0};
}

PcKey PcKeyOf(NamedKey key, Modifiers mods) {
    const Row& row = kNamedKeys[static_cast<size_t>(key)];
    if (mods.alt) return Key(row.alt);
    if (mods.ctrl) return Key(row.ctrl);
    return Key(mods.shift ? row.shift : row.plain);
}

PcKey PcKeyOfCharacter(char32_t c, Modifiers mods) {
    if (c < 0x20 || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    const char32_t base = Unshifted(c);
    if (mods.ctrl && base == 'c') return PcKey{PcKey::Kind::Break, {}};
    if (mods.alt) {
        if (base == ' ') return Key(C(' '));  // Alt+Space is a space on the PC
        const uint8_t scan = AltScanCode(base);
        return scan ? Key(X(scan)) : PcKey{};
    }
    if (mods.ctrl) return CtrlKey(base);
    if (c < 0x80) {
        const bool upper = mods.shift && c >= 'a' && c <= 'z';
        return Key(C(static_cast<uint8_t>(upper ? c - 'a' + 'A' : c)));
    }
    // A character the PC's set lacks is one '?', which the value reader
    // rejects as the PC would any stray key.
    const auto code = Cp437FromUnicode(c);
    return Key(C(code ? *code : kUnknownChar));
}

}  // namespace platform
