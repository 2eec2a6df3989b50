// SPDX-License-Identifier: MIT
// The terminal's input as PC keys: what ncurses reads, fed value by value
// (with the pauses in it), and the keys that come out.
#include <curses.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/key_decoder.h"

namespace platform {
namespace {

constexpr int kPause = -1;  // nothing more to read for now

std::vector<int> In(std::string_view bytes) {
    std::vector<int> v;
    for (char c : bytes) v.push_back(static_cast<unsigned char>(c));
    return v;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<int> Pause{kPause};

// The keys as the terminal probe logs them: "c 97", "x 2D", "break".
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

std::string Decode(const std::vector<int>& input) {
    KeyDecoder d;
    Log log;
    for (int v : input) {
        if (v == kPause)
            d.idle(log);
        else
            d.feed(v, log);
    }
    d.idle(log);
    return log.text;
}

struct Case {
    const char* name;
    std::vector<int> input;
    const char* keys;
};

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Decode(c.input), c.keys) << c.name;
}

TEST(KeyDecoder, AltAndAKeyIsThePcsAltScanCode) {
    Check({
        {"Alt+x", In("\x1bx"), "x 2D"},
        {"Alt+X as Alt+x", In("\x1bX"), "x 2D"},
        {"the ends of each row and the digits",
         In("\x1bq\x1bp\x1b" "a\x1bl\x1bz\x1bm\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b="),
         "x 10, x 19, x 1E, x 26, x 2C, x 32, x 78, x 80, x 81, x 82, x 83"},
        {"Alt+O, though ESC O starts a sequence", In("\x1bO") + Pause, "x 18"},
        {"Alt+Space is a space", In("\x1b "), "c 32"},
        {"keys without an Alt code give nothing", In("\x1b,\x1b[") + Pause + In("\x1b\r\x1b\x7f\x1b\x01") + In("a"),
         "c 97"},
        {"Ctrl-C is Ctrl-Break whatever came before", In("\x1b\x03"), "break"},
    });
}

TEST(KeyDecoder, AnEscOnItsOwnStaysEsc) {
    Check({
        {"alone", In("\x1b") + Pause, "c 27"},
        {"a pause between ESC and x", In("\x1b") + Pause + In("x"), "c 27, c 120"},
        {"twice", In("\x1b\x1b") + Pause, "c 27, c 27"},
        {"before a cursor key", In("\x1b") + std::vector<int>{KEY_LEFT}, "c 27, x 4B"},
        {"before a non-ASCII character", In("\x1b\xc3\xa9"), "c 27, c 130"},
    });
}

TEST(KeyDecoder, SequencesTheTerminfoEntryDoesNotNameAreDroppedWhole) {
    Check({
        {"Alt+Up as xterm sends it", In("\x1b[1;3Aa"), "c 97"},
        {"SS3", In("\x1bOxa"), "c 97"},
        {"cut short by a control character", In("\x1b[1\r"), "c 13"},
        {"cut short by a pause", In("\x1b[1") + Pause + In("a"), "c 97"},
        {"Ctrl-C inside", In("\x1b[1\x03"), "break"},
    });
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

TEST(KeyDecoder, OtherKeysAsEachAlone) {
    Check({{"characters, Enter, F1, Ctrl-C, Ctrl-@, a key the PC lacks",
            In("a\r") + std::vector<int>{KEY_F(1), 3, 0, KEY_F(40)}, "c 97, c 13, x 3B, break, x 03"}});
}

}  // namespace
}  // namespace platform
