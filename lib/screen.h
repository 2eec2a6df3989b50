// SPDX-License-Identifier: MIT
// Screen frame and value entry shared by the tools: cursor shape, the
// start-up screen, writes, keys, delays, program end and the byte value
// typed by the operator. The tools reach the console only through these.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

#include "lib/globals.h"

void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
void ShowCursor();
void SetUpScreen();

void ClearScreen();
void ClearToEndOfLine();
void GoTo(int col, int row);
void SetTextColour(int c);
void SetBackgroundColour(int c);
void ResetToStartupAttribute();

// The screen given back at the end: cleared in the start-up colours, cursor shown.
void RestoreScreen();

enum class RestOfLine { Keep, Discard };
uint8_t ReadByteValue(RestOfLine restOfLine);

// Keyboard and time.
bool KeyAvailable();  // never takes the key
void WaitForKey();    // until a key is available, without taking it
uint8_t ReadKey();    // an extended key reads as 0, then its scan code
void DropPendingScanCode();  // the scan code of an extended key whose 0 was read
void Delay(int ms);

// Ends the program with exitCode (a pending Ctrl-Break is honoured first).
[[noreturn]] void EndProgram(int exitCode);

// The steps of one write: its items are collected and shown at its end. A
// write begun while another collects shows the outer items first, on the
// same row.
void BeginWrite();
void PutText(std::string_view text);
void PutNumber(long value);
void EndWrite(bool lineEnd);

namespace detail {
inline void PutItem(std::string_view text) { PutText(text); }
inline void PutItem(const char* text) { PutText(text); }
template <std::integral N>
void PutItem(N n) { PutNumber(static_cast<long>(n)); }
template <class T, T SessionGlobals::*Field>
void PutItem(const SessionGlobal<T, Field>& global) { PutItem(static_cast<T>(global)); }
}  // namespace detail

// One write of several items; a line write adds the line end as its last item.
template <class... Items>
void Write(const Items&... items) {
    BeginWrite();
    (detail::PutItem(items), ...);
    EndWrite(false);
}

template <class... Items>
void WriteLine(const Items&... items) {
    BeginWrite();
    (detail::PutItem(items), ...);
    EndWrite(true);
}

// A line write of label and a number that is computed while the write
// collects: the label is collected first, so whatever the computation
// writes (a no-answer message of a bus read) comes out right behind it.
template <class Compute>
void WriteLineWith(std::string_view label, Compute compute) {
    BeginWrite();
    PutText(label);
    const auto value = compute();
    PutNumber(static_cast<long>(value));
    EndWrite(true);
}
