// SPDX-License-Identifier: MIT
// Screen frame and value entry: the start-up screen, cursor shapes and the
// reader of a typed byte value.
#include "lib/screen.h"

#include <cstdint>
#include <string>

#include "lib/session.h"
#include "platform/console/console.h"
#include "base/runtime_error.h"

namespace {
platform::Console& Con() { return ThisSession().console(); }

// Where each runtime error of the value reader is raised, for its error line.
constexpr uint16_t kAddrInvalidNumber = 0x01A6;
constexpr uint16_t kAddrOutOfRange = 0x01C9;
constexpr size_t kMaxNumberText = 32;

// A signed 32-bit integer: optional sign, then decimal digits or "$" and
// hexadecimal digits (a 32-bit pattern, so the top bit makes it negative).
bool ConvertNumber(const std::string& text, int32_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t magnitude = 0;
    if (i < text.size() && text[i] == '$') {
        ++i;
        if (i == text.size()) return false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else return false;
            if (magnitude > 0x0FFFFFFFu) return false;  // more than 32 bits
            magnitude = (magnitude << 4) | static_cast<uint32_t>(d);
        }
        // The pattern is the value; a sign negates it in 32-bit arithmetic.
        value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
        return true;
    }
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}
}  // namespace

void SetCursorShape(uint8_t start, uint8_t end) { Con().setCursorShape(start, end); }
void HideCursor() { SetCursorShape(0x20, 0x20); }
void ShowCursor() { SetCursorShape(6, 7); }

void ClearScreen() { Con().clearScreen(); }
void ClearToEndOfLine() { Con().clearToEndOfLine(); }
void GoTo(int col, int row) { Con().goTo(col, row); }
void ResetToStartupAttribute() { Con().resetToStartupAttribute(); }
void SetTextColour(int c) { Con().setTextColour(c); }
void SetBackgroundColour(int c) { Con().setBackgroundColour(c); }

bool KeyAvailable() { return Con().keyAvailable(); }
void WaitForKey() { Con().waitKeyAvailable(); }
uint8_t ReadKey() { return Con().readKey(); }
void DropPendingScanCode() { Con().dropPendingScan(); }
void Delay(int ms) { Con().delay(ms); }
void EndProgram(int exitCode) { Con().endProgram(exitCode); }

void BeginWrite() { Con().beginWrite(); }
void PutText(std::string_view text) { Con().putText(text); }
void PutNumber(long value) { Con().putNumber(value); }
void EndWrite(bool lineEnd) { Con().endWrite(lineEnd); }

void RestoreScreen() {
    ClearScreen();
    ShowCursor();
    ResetToStartupAttribute();
    ClearScreen();
    ShowCursor();
}

void SetUpScreen() {
    ClearScreen();
    HideCursor();
    SetBackgroundColour(15);  // the console keeps the low three bits: light grey
    SetTextColour(0);
    ClearScreen();
    HideCursor();
}

uint8_t ReadByteValue(RestOfLine restOfLine) {
    platform::Console& con = Con();
    while (con.peekInputChar() <= ' ') con.takeInputChar();
    std::string text;
    while (text.size() < kMaxNumberText && con.peekInputChar() > ' ') {
        text.push_back(static_cast<char>(con.peekInputChar()));
        con.takeInputChar();
    }
    int32_t value = 0;
    const bool valid = ConvertNumber(text, value);
    if (!valid) value = 0;
    if (value < 0 || value > 255) platform::RuntimeError(201, kAddrOutOfRange);
    if (restOfLine == RestOfLine::Discard) con.discardInputLine();
    if (!valid) platform::RuntimeError(106, kAddrInvalidNumber);
    return static_cast<uint8_t>(value);
}
