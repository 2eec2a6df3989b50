// SPDX-License-Identifier: MIT
// The console: writes, colours, keys, line input and Ctrl-Break, checked on
// the screen model through a scripted keyboard.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/screen.h"
#include "lib/session.h"
#include "platform/console/console.h"
#include "support/harness.h"

namespace platform {
namespace {

// The console these tests drive directly.
Console& Con() { return ThisSession().console(); }

// Runs body on a fresh console with the given keys.
RunResult RunBody(const std::function<void()>& body, std::vector<Step> keys = {}) {
    RecordingPort port;
    return RunFlow(body, port, std::move(keys));
}

TEST(ConsoleWrite, WrapsAfterColumn80AndScrollsBelowRow25) {
    auto r = RunBody([&] {
        SetUpScreen();
        GoTo(1, 1);
        Write("top");
        GoTo(79, 25);
        Write("abc");  // 'a' at 79, 'b' at 80, the wrap scrolls, 'c' on the new row 25
    });
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(TextAt(r.screen, 79, 24, 2), "ab") << Dump(r.screen);
    EXPECT_EQ(TextAt(r.screen, 1, 25, 2), "c ") << Dump(r.screen);
    EXPECT_EQ(r.screen.rowText(1).substr(0, 3), "   ") << "row 1 scrolled away";
    EXPECT_EQ(r.screen.at(80, 25).attr, 0x70) << "the new row is blank in the current attribute";
    EXPECT_EQ(r.screen.col, 2);
    EXPECT_EQ(r.screen.row, 25);
}

TEST(ConsoleWrite, LineEndsNumbersAndIgnoredPositions) {
    auto r = RunBody([&] {
        GoTo(5, 3);
        WriteLine("n=", -42, " ", 0);
        Write("next");
        GoTo(81, 1);  // outside: ignored
        GoTo(0, 5);
        GoTo(3, 26);
        Write("!");
    });
    EXPECT_EQ(TextAt(r.screen, 5, 3, 7), "n=-42 0") << Dump(r.screen);
    EXPECT_EQ(TextAt(r.screen, 1, 4, 5), "next!") << Dump(r.screen);
}

TEST(ConsoleWrite, NestedWriteShowsOuterItemsFirstOnTheSameRow) {
    auto r = RunBody([&] {
        GoTo(1, 1);
        Con().beginWrite();
        Con().putText("vstup = ");
        WriteLine("IO neodpovida");  // a write from inside the outer one
        Con().putNumber(255);
        Con().endWrite(true);
    });
    EXPECT_EQ(TextAt(r.screen, 1, 1, 21), "vstup = IO neodpovida") << Dump(r.screen);
    EXPECT_EQ(TextAt(r.screen, 1, 2, 4), "255 ") << Dump(r.screen);
}

TEST(ConsoleWrite, LongWriteGoesOutThroughTheBufferWhole) {
    auto r = RunBody([&] {
        GoTo(1, 1);
        Write(std::string(200, 'x'), "y");
    });
    EXPECT_EQ(r.screen.rowText(3).substr(39, 3), "xy ") << Dump(r.screen);
}

TEST(ConsoleColour, TextAndBackgroundRules) {
    struct Case {
        int background;
        int text;
        uint8_t expected;
    } cases[] = {
        {15, 0, 0x70},  // only the low three bits of the background stay
        {1, 14, 0x1E},
        {7, 16, 0xF0},  // above 15: low four bits and blink
        {7, 31, 0xFF},
        {0, 15, 0x0F},
    };
    for (const Case& c : cases) {
        uint8_t got = 0;
        RunBody([&] {
            Con().setBackgroundColour(c.background);
            Con().setTextColour(c.text);
            got = Con().attribute();
        });
        EXPECT_EQ(got, c.expected) << "background " << c.background << " text " << c.text;
    }
}

TEST(ConsoleScreen, SetUpScreenIsLightGreyWithNoCursor) {
    auto r = RunBody([&] {
        GoTo(10, 10);
        Write("old");
        SetUpScreen();
    });
    for (const Cell& c : r.screen.cells) ASSERT_TRUE(c.ch == ' ' && c.attr == 0x70);
    EXPECT_FALSE(r.screen.cursorVisible());
    EXPECT_EQ(r.screen.col, 1);
    EXPECT_EQ(r.screen.row, 1);
}

TEST(ConsoleScreen, ClearToEndOfLineKeepsTheCursor) {
    auto r = RunBody([&] {
        GoTo(1, 2);
        Write(std::string(80, '#'));
        SetUpScreen();
        GoTo(1, 3);
        Con().setTextColour(1);
        Write("abcdef");
        GoTo(3, 3);
        ClearToEndOfLine();
    });
    EXPECT_EQ(TextAt(r.screen, 1, 3, 4), "ab  ");
    EXPECT_EQ(r.screen.at(80, 3).attr, 0x71);
    EXPECT_EQ(r.screen.col, 3);
}

// Keys: extended keys read as 0 and then their scan code.
TEST(ConsoleKeys, ExtendedKeyReadsAsZeroThenScanCode) {
    std::vector<int> got;
    got.clear();
    auto r = RunBody(
        [&] {
            for (int i = 0; i < 3; ++i) {
                WaitForKey();
                got.push_back(Con().readKey());
                got.push_back(Con().keyAvailable() ? 1 : 0);
            }
        },
        Keys("a") + Ext(key::kF1));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(got, (std::vector<int>{'a', 0, 0, 1, 0x3B, 0}));
}

// Line input, seen through the characters the value reader gets.
std::string ReadOneLine() {
    std::string line;
    while (Con().peekInputChar() != '\r') {
        line.push_back(static_cast<char>(Con().peekInputChar()));
        Con().takeInputChar();
    }
    Con().discardInputLine();
    return line;
}

TEST(ConsoleLineInput, EditingKeys) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        std::string line;
    } cases[] = {
        {"backspace", Keys("12\b3\r"), "13"},
        {"ctrl-s is backspace", Keys("12\x13\x13" "4\r"), "4"},
        {"backspace on empty line", Keys("\b\b7\r"), "7"},
        {"esc clears the line", Keys("123\x1b" "9\r"), "9"},
        {"ctrl-a clears the line", Keys("123\x01" "8\r"), "8"},
        {"ctrl-z and other controls ignored", Keys("1\x1a\x03\x02\t2\r"), "12"},
        {"ctrl-d restores an erased character", Keys("45\b\x04\r"), "45"},
        {"ctrl-f restores all erased characters", Keys("456\x1b\x06\r"), "456"},
        {"extended key has no effect", Keys("1") + Ext(0x3B) + Keys("2\r"), "12"},
    };
    for (Case& c : cases) {
        std::string got;
        auto r = RunBody([&] { got = ReadOneLine(); }, c.keys);
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_EQ(got, c.line) << c.name << "\n" << Dump(r.screen);
        EXPECT_EQ(TextAt(r.screen, 1, 1, c.line.size() + 1), c.line + " ") << c.name << " echo\n" << Dump(r.screen);
        EXPECT_EQ(r.screen.row, 2) << c.name << ": Enter moves to the next row";
        EXPECT_EQ(r.screen.col, 1) << c.name;
    }
}

TEST(ConsoleLineInput, CtrlDAndCtrlFBringBackThePreviousLinesTail) {
    std::string first, second, third;
    auto r = RunBody(
        [&] {
            first = ReadOneLine();
            second = ReadOneLine();
            third = ReadOneLine();
        },
        Keys("12345\r") + Keys("9\x04\r") + Keys("\x06\r"));
    EXPECT_EQ(first, "12345");
    EXPECT_EQ(second, "92");
    EXPECT_EQ(third, "92") << "restoring stops at the previous line's line end";
}

TEST(ConsoleLineInput, A127thCharacterIsDropped) {
    std::string got;
    auto r = RunBody(
        [&] {
            got = ReadOneLine();
        },
        Keys(std::string(126, '7') + "89\r"));
    EXPECT_EQ(got, std::string(126, '7'));
}

TEST(ConsoleLineInput, ErasingAWrappedLineNeverClimbsToTheRowAbove) {
    std::string got;
    auto r = RunBody(
        [&] {
            GoTo(75, 1);
            got = ReadOneLine();
        },
        Keys("abcdefgh\b\b\b\b\r"));
    EXPECT_EQ(got, "abcd");
    EXPECT_EQ(TextAt(r.screen, 75, 1, 6), "abcdef") << "the upper row keeps what was typed there\n" << Dump(r.screen);
    EXPECT_EQ(TextAt(r.screen, 1, 2, 3), "   ") << Dump(r.screen);
}

TEST(ConsoleLineInput, ScanCodeReadJustBeforeALineIsLost) {
    int first = -1;
    std::string got;
    auto r = RunBody(
        [&] {
            first = Con().readKey();
            got = ReadOneLine();
        },
        Ext(0x35) + Keys("6\r"));  // 0x35 is '5'
    EXPECT_EQ(first, 0);
    EXPECT_EQ(got, "6");
}

// Ctrl-Break is acted on at a key read, at the end of a write and at program end.
TEST(ConsoleBreak, ActedOnAtKeyReadWriteAndEnd) {
    struct Case {
        const char* name;
        void (*body)();
        std::vector<Step> keys;
        std::string rowWithCaret;
    } cases[] = {
        {"key read", [] { Con().readKey(); }, Break(), "^C"},
        {"line input", [] { ReadByteValue(RestOfLine::Keep); }, Keys("12") + Break() + Keys("3\r"), "12^C"},
        {"end of the next write",
         [] {
             WaitForKey();  // the break shows as an available key
             ClearScreen();
             GoTo(1, 1);
             Con().delay(10);
             Write("x");
             Write("never");
         },
         Break(), "x^C"},
        {"program end after a delay", [] { Con().delay(500); }, BreakInDelay(), "^C"},
    };
    for (Case& c : cases) {
        auto r = RunBody(c.body, c.keys);
        EXPECT_EQ(r.exitCode, 255) << c.name;
        EXPECT_EQ(r.screen.rowText(1).substr(0, c.rowWithCaret.size()), c.rowWithCaret) << c.name << "\n" << Dump(r.screen);
        EXPECT_EQ(r.screen.row, 2) << c.name << ": a line end follows the caret";
    }
}

TEST(ConsoleBreak, TypedCtrlCIsAnOrdinaryKey) {
    int got = -1;
    auto r = RunBody([&] { got = Con().readKey(); }, Keys("\x03"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(got, 3);
}

}  // namespace
}  // namespace platform
