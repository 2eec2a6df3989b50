// SPDX-License-Identifier: MIT
// The terminal's input as PC keys: byte strings as terminals send them,
// fed byte by byte (with the pauses in them: the ESC delay passing), and the
// keys that come out as the terminal probe logs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/key_decoder.h"

namespace platform {
namespace {

// A byte string; kPause in it is the ESC delay passing with nothing more.
constexpr int kPause = -1;
using Input = std::vector<int>;

Input In(std::string_view bytes) {
    Input v;
    for (char c : bytes) v.push_back(static_cast<unsigned char>(c));
    return v;
}
Input operator+(Input a, const Input& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Input Pause{kPause};

// "c 97", "x 2D", "break", as the terminal probe logs them.
class Log final : public KeyEvents {
public:
    void key(KeyCode k) override {
        char s[16];
        if (k.ch == 0)
            std::snprintf(s, sizeof s, "x %02X", k.scan);
        else
            std::snprintf(s, sizeof s, "c %d", k.ch);
        add(s);
    }
    void ctrlBreak() override { add("break"); }
    std::string text;

private:
    void add(const std::string& s) { text += (text.empty() ? "" : ", ") + s; }
};

std::string Decode(const Input& input, KeyDecoder& d) {
    Log log;
    for (int v : input) {
        if (v == kPause)
            d.idle(log);
        else
            d.feed(static_cast<uint8_t>(v), log);
    }
    d.idle(log);
    return log.text;
}

struct Case {
    const char* name;
    Input input;
    const char* keys;
};

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        KeyDecoder d;
        EXPECT_EQ(Decode(c.input, d), c.keys) << c.name;
    }
}

TEST(KeyDecoder, EscAndAKeyAreEscAndThatKey) {
    Check({
        {"alone", In("\x1b") + Pause, "c 27"},
        {"ESC x at once", In("\x1bx"), "c 27, c 120"},
        {"ESC x after a pause", In("\x1b") + Pause + In("x"), "c 27, c 120"},
        {"twice", In("\x1b\x1b") + Pause, "c 27, c 27"},
        {"before Enter and Backspace", In("\x1b\r\x1b\x7f"), "c 27, c 13, c 27, c 8"},
        {"before Ctrl-C", In("\x1b\x03"), "c 27, break"},
        {"before a non-ASCII character", In("\x1b\xc3\xa9"), "c 27, c 130"},
        {"before a cursor key", In("\x1b\x1b[D"), "c 27, x 4B"},
        {"burst: 5 ESC 12 Enter", In("5\x1b" "12\r"), "c 53, c 27, c 49, c 50, c 13"},
        {"burst: ESC $80 Enter", In("\x1b$80\r"), "c 27, c 36, c 56, c 48, c 13"},
        {"burst: 9 ESC -1 Enter", In("9\x1b-1\r"), "c 57, c 27, c 45, c 49, c 13"},
        {"burst: 7 ESC Enter", In("7\x1b\r"), "c 55, c 27, c 13"},
    });
}

TEST(KeyDecoder, ASequenceCutShortIsEscAndItsBytes) {
    Check({
        {"ESC [ and a pause (Alt+[ in a legacy terminal)", In("\x1b[") + Pause, "c 27, c 91"},
        {"ESC O and a pause", In("\x1bO") + Pause + In("a"), "c 27, c 79, c 97"},
        {"parameters and a pause", In("\x1b[1;") + Pause, "c 27, c 91, c 49, c 59"},
        {"by a control character", In("\x1b[1\r"), "c 27, c 91, c 49, c 13"},
        {"by Ctrl-C", In("\x1b[1\x03"), "c 27, c 91, c 49, break"},
        {"by ESC", In("\x1b[2\x1b[A"), "c 27, c 91, c 50, x 48"},
        {"by a UTF-8 character", In("\x1bO\xc3\xa9"), "c 27, c 79, c 130"},
        {"SS3 by a blank", In("\x1bO "), "c 27, c 79, c 32"},
        {"Linux F-key prefix and a pause", In("\x1b[[") + Pause, "c 27, c 91, c 91"},
    });
}

TEST(KeyDecoder, ASequenceLongerThanAnyKeysIsCutShort) {
    std::string want = "c 27, c 91";
    for (int i = 0; i < 63; ++i) want += ", c 49";
    want += ", c 50, c 65";
    KeyDecoder d;
    EXPECT_EQ(Decode(In("\x1b[" + std::string(63, '1') + "2A"), d), want);
}

TEST(KeyDecoder, ExtendedKeysAsThePcReportsThem) {
    Check({
        // Function keys: xterm, the Linux console, rxvt and PuTTY, kitty.
        {"F1 SS3", In("\x1bOP"), "x 3B"},
        {"F4 SS3", In("\x1bOS"), "x 3E"},
        {"F1 CSI", In("\x1b[P"), "x 3B"},
        {"F1 rxvt", In("\x1b[11~"), "x 3B"},
        {"F3 kitty", In("\x1b[13~"), "x 3D"},
        {"F1 Linux", In("\x1b[[A"), "x 3B"},
        {"F5 Linux", In("\x1b[[E"), "x 3F"},
        {"F5", In("\x1b[15~"), "x 3F"},
        {"F6", In("\x1b[17~"), "x 40"},
        {"F10", In("\x1b[21~"), "x 44"},
        {"F11", In("\x1b[23~"), "x 85"},
        {"F12", In("\x1b[24~"), "x 86"},
        {"Shift+F1", In("\x1b[1;2P"), "x 54"},
        {"Shift+F3", In("\x1b[1;2R"), "x 56"},
        {"Shift+F1 old xterm", In("\x1bO2P"), "x 54"},
        {"Shift+F7", In("\x1b[18;2~"), "x 5A"},
        {"Shift+F10", In("\x1b[21;2~"), "x 5D"},
        {"Shift+F11", In("\x1b[23;2~"), "x 87"},
        {"Shift+F12", In("\x1b[24;2~"), "x 88"},
        {"Shift+F1 Linux", In("\x1b[25~"), "x 54"},
        {"Shift+F8 Linux", In("\x1b[34~"), "x 5B"},
        {"Ctrl+F1", In("\x1b[1;5P"), "x 5E"},
        {"Ctrl+F10", In("\x1b[21;5~"), "x 67"},
        {"Ctrl+F11", In("\x1b[23;5~"), "x 89"},
        {"Ctrl+F12", In("\x1b[24;5~"), "x 8A"},
        {"Alt+F1", In("\x1b[1;3P"), "x 68"},
        {"Alt+F10", In("\x1b[21;3~"), "x 71"},
        {"Alt+F11", In("\x1b[23;3~"), "x 8B"},
        {"Alt+F12", In("\x1b[24;3~"), "x 8C"},
        {"Ctrl+Shift+F1 is Ctrl+F1", In("\x1b[1;6P"), "x 5E"},
        {"Ctrl+Alt+F1 is Alt+F1", In("\x1b[1;7P"), "x 68"},
        // Cursor keys, normal and application mode, with modifiers.
        {"Up", In("\x1b[A"), "x 48"},
        {"Up SS3", In("\x1bOA"), "x 48"},
        {"Down, Right, Left", In("\x1b[B\x1b[C\x1b[D"), "x 50, x 4D, x 4B"},
        {"Shift+Up is Up", In("\x1b[1;2A"), "x 48"},
        {"Ctrl+Up", In("\x1b[1;5A"), "x 8D"},
        {"Ctrl+Down", In("\x1b[1;5B"), "x 91"},
        {"Ctrl+Left", In("\x1b[1;5D"), "x 73"},
        {"Ctrl+Right", In("\x1b[1;5C"), "x 74"},
        {"Ctrl+Shift+Left is Ctrl+Left", In("\x1b[1;6D"), "x 73"},
        {"Alt+Up", In("\x1b[1;3A"), "x 98"},
        {"Alt+Down", In("\x1b[1;3B"), "x A0"},
        {"Alt+Left", In("\x1b[1;3D"), "x 9B"},
        {"Alt+Right", In("\x1b[1;3C"), "x 9D"},
        {"Meta counts as Alt", In("\x1b[1;33A"), "x 98"},
        // The editing block.
        {"Home CSI H, SS3 H, 1~, 7~", In("\x1b[H\x1bOH\x1b[1~\x1b[7~"), "x 47, x 47, x 47, x 47"},
        {"End CSI F, SS3 F, 4~, 8~", In("\x1b[F\x1bOF\x1b[4~\x1b[8~"), "x 4F, x 4F, x 4F, x 4F"},
        {"Ins, Del, PgUp, PgDn", In("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"), "x 52, x 53, x 49, x 51"},
        {"Ctrl+Home, Ctrl+End", In("\x1b[1;5H\x1b[1;5F"), "x 77, x 75"},
        {"Ctrl+PgUp, Ctrl+PgDn", In("\x1b[5;5~\x1b[6;5~"), "x 84, x 76"},
        {"Ctrl+Ins, Ctrl+Del", In("\x1b[2;5~\x1b[3;5~"), "x 92, x 93"},
        {"Alt+Home, Alt+End", In("\x1b[1;3H\x1b[1;3F"), "x 97, x 9F"},
        {"Alt+PgUp, Alt+PgDn", In("\x1b[5;3~\x1b[6;3~"), "x 99, x A1"},
        {"Alt+Ins, Alt+Del", In("\x1b[2;3~\x1b[3;3~"), "x A2, x A3"},
        {"Shift+Del is Del", In("\x1b[3;2~"), "x 53"},
        // rxvt's own modifier forms.
        {"rxvt Shift+Ins", In("\x1b[2$"), "x 52"},
        {"rxvt Ctrl+PgUp", In("\x1b[5^"), "x 84"},
        {"rxvt Ctrl+Shift+Del", In("\x1b[3@"), "x 93"},
        {"rxvt Ctrl+F1", In("\x1b[11^"), "x 5E"},
        {"rxvt Shift+Up", In("\x1b[a"), "x 48"},
        {"rxvt Ctrl+Left", In("\x1bOd"), "x 73"},
        // Tab, Enter, Backspace and ESC with modifiers.
        {"Shift+Tab", In("\x1b[Z"), "x 0F"},
        {"Shift+Tab, kitty", In("\x1b[9;2u"), "x 0F"},
        {"Ctrl+Tab, kitty", In("\x1b[9;5u"), "x 94"},
        {"Ctrl+Tab, modifyOtherKeys", In("\x1b[27;5;9~"), "x 94"},
        {"Alt+Tab, kitty", In("\x1b[9;3u"), "x A5"},
        {"Ctrl+Enter, kitty: line feed", In("\x1b[13;5u"), "c 10"},
        {"Alt+Enter, kitty", In("\x1b[13;3u"), "x 1C"},
        {"Shift+Enter is Enter", In("\x1b[13;2u"), "c 13"},
        {"Alt+Backspace, kitty", In("\x1b[127;3u"), "x 0E"},
        {"Ctrl+Backspace, kitty: DEL", In("\x1b[127;5u"), "c 127"},
        {"ESC, kitty", In("\x1b[27u"), "c 27"},
        {"Alt+ESC, kitty", In("\x1b[27;3u"), "x 01"},
        {"keypad Enter, application mode", In("\x1bOM"), "c 13"},
        {"keypad digits, application mode", In("\x1bOp\x1bOy\x1bOm"), "c 48, c 57, c 45"},
    });
}

TEST(KeyDecoder, AltAndCtrlKeysFromTheExactEncodings) {
    Check({
        // The kitty protocol and the CSI u form of modifyOtherKeys.
        {"Alt+x", In("\x1b[120;3u"), "x 2D"},
        {"Alt+Shift+x is Alt+x", In("\x1b[120;4u"), "x 2D"},
        {"Alt+X from a shifted code", In("\x1b[88;3u"), "x 2D"},
        {"Alt+q, Alt+m, Alt+1, Alt+0, Alt+=", In("\x1b[113;3u\x1b[109;3u\x1b[49;3u\x1b[48;3u\x1b[61;3u"),
         "x 10, x 32, x 78, x 81, x 83"},
        {"Alt+[, Alt+;, Alt+`, Alt+\\, Alt+/",
         In("\x1b[91;3u\x1b[59;3u\x1b[96;3u\x1b[92;3u\x1b[47;3u"), "x 1A, x 27, x 29, x 2B, x 35"},
        {"Alt+N and Alt+M", In("\x1b[110;3u\x1b[109;3u"), "x 31, x 32"},
        {"Alt+! is Alt+1", In("\x1b[33;3u"), "x 78"},
        {"Alt+Space is a space", In("\x1b[32;3u"), "c 32"},
        {"Alt and a key the PC has no Alt code for", In("\x1b[233;3u"), ""},
        {"Ctrl+a", In("\x1b[97;5u"), "c 1"},
        {"Ctrl+Shift+a is Ctrl+a", In("\x1b[97;6u"), "c 1"},
        {"Ctrl+z", In("\x1b[122;5u"), "c 26"},
        {"Ctrl+c is Ctrl-Break", In("\x1b[99;5u"), "break"},
        {"Ctrl+Shift+c is Ctrl-Break", In("\x1b[99;6u"), "break"},
        {"Ctrl+Alt+c is Ctrl-Break", In("\x1b[99;7u"), "break"},
        {"Ctrl+Alt+x is Alt+x", In("\x1b[120;7u"), "x 2D"},
        {"Ctrl+2 is Ctrl-@", In("\x1b[50;5u"), "x 03"},
        {"Ctrl+[, Ctrl+], Ctrl+6, Ctrl+-", In("\x1b[91;5u\x1b[93;5u\x1b[54;5u\x1b[45;5u"),
         "c 27, c 29, c 30, c 31"},
        {"Ctrl+Space is a space", In("\x1b[32;5u"), "c 32"},
        {"Ctrl+1: nothing on the PC", In("\x1b[49;5u"), ""},
        {"Shift+a, spelled out", In("\x1b[97;2u"), "c 65"},
        {"a plain letter, spelled out", In("\x1b[97u"), "c 97"},
        {"lock keys do not count", In("\x1b[97;69u\x1b[97;197u"), "c 1, c 1"},
        {"event types and alternate keys are read past", In("\x1b[97:65;5:1u"), "c 1"},
        {"keypad keys", In("\x1b[57399u\x1b[57414u\x1b[57412u\x1b[57419;5u\x1b[57426u"),
         "c 48, c 13, c 45, x 8D, x 53"},
        // xterm's modifyOtherKeys, as tmux passes it on.
        {"modifyOtherKeys Alt+x", In("\x1b[27;3;120~"), "x 2D"},
        {"modifyOtherKeys Ctrl+a", In("\x1b[27;5;97~"), "c 1"},
        {"modifyOtherKeys Ctrl+c", In("\x1b[27;5;99~"), "break"},
        {"modifyOtherKeys Ctrl+Shift+A", In("\x1b[65;6u"), "c 1"},
        {"modifyOtherKeys Shift+!", In("\x1b[27;2;33~"), "c 33"},
        {"modifyOtherKeys Ctrl+Enter", In("\x1b[27;5;13~"), "c 10"},
    });
}

TEST(KeyDecoder, KeysThePcLacksGiveNothing) {
    Check({
        {"kitty F13", In("\x1b[57376ua"), "c 97"},
        {"kitty media key", In("\x1b[57428ua"), "c 97"},
        {"keypad 5", In("\x1b[Ea\x1b[1;5Ea"), "c 97, c 97"},
        {"an unknown tilde key", In("\x1b[99~a"), "c 97"},
        {"an unknown final byte", In("\x1b[1;3xa"), "c 97"},
        {"an unknown SS3 key", In("\x1bOza"), "c 97"},
        {"with intermediate bytes", In("\x1b[2 qa"), "c 97"},
        {"an answer nobody asked for", In("\x1b[>1;2ca"), "c 97"},
    });
}

TEST(KeyDecoder, TheTerminalsAnswersAreNoKeys) {
    struct AnswerCase {
        const char* name;
        Input input;
        const char* keys;
        bool protocol, attributes;
    };
    const AnswerCase cases[] = {
        {"kitty then the attributes", In("\x1b[?1u\x1b[?62;22c"), "", true, true},
        {"the attributes alone", In("\x1b[?1;2c"), "", false, true},
        {"many attributes", In("\x1b[?65;1;2;6;9;15;16;17;18;21;22;28c"), "", false, true},
        {"a key typed before and after", In("a\x1b[?0ub"), "c 97, c 98", true, false},
        {"nothing", In("x"), "c 120", false, false},
    };
    for (const AnswerCase& c : cases) {
        KeyDecoder d;
        EXPECT_EQ(Decode(c.input, d), c.keys) << c.name;
        EXPECT_EQ(d.answers().keyboardProtocol, c.protocol) << c.name;
        EXPECT_EQ(d.answers().deviceAttributes, c.attributes) << c.name;
    }
}

TEST(KeyDecoder, AUtf8CharacterIsOneKeyInCodePage437) {
    Check({
        {"e acute", In("\xc3\xa9"), "c 130"},
        {"no-break space", In("\xc2\xa0"), "c 255"},
        {"three bytes, a shade block", In("\xe2\x96\x91"), "c 176"},
        {"not in code page 437: euro sign", In("\xe2\x82\xac"), "c 63"},
        {"not in code page 437: four bytes", In("\xf0\x9f\x98\x80"), "c 63"},
        {"not in code page 437: a C1 control", In("\xc2\x85"), "c 63"},
        {"overlong", In("\xe0\x80\x80"), "c 63"},
        {"surrogate", In("\xed\xa0\x80"), "c 63"},
        {"bytes no character starts with", In("\xa9\xc0\xff"), "c 63, c 63, c 63"},
        {"cut short by ASCII", In("\xc3" "a"), "c 63, c 97"},
        {"cut short by a pause", In("\xe2\x96") + Pause + In("a"), "c 63, c 97"},
        {"cut short by Ctrl-C", In("\xc3\x03"), "c 63, break"},
    });
}

TEST(KeyDecoder, SingleBytesAsThePcTypesThem) {
    Check({{"characters, Enter, Tab, Ctrl-A, Ctrl-S", In("aZ \r\t\x01\x13"), "c 97, c 90, c 32, c 13, c 9, c 1, c 19"},
           {"Backspace as BS or DEL", In("\x08\x7f"), "c 8, c 8"},
           {"Ctrl-@ (NUL) is 0 and 3", Input{0}, "x 03"},
           {"Ctrl-C is Ctrl-Break", In("\x03"), "break"}});
}

}  // namespace
}  // namespace platform
