// Screen frame and value entry shared by the tools: cursor shape, the
// start-up screen, writes, and the byte value typed by the operator.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

#include "platform/system.h"

inline platform::Console& Con() { return platform::TheConsole(); }

void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
void ShowCursor();
void SetUpScreen();

void ClearScreen();
void ClearToEndOfLine();
void GoTo(int col, int row);
void ResetToStartupAttribute();

// The screen given back at the end: cleared in the start-up colours, cursor shown.
void RestoreScreen();

enum class RestOfLine { Keep, Discard };
uint8_t ReadByteValue(RestOfLine restOfLine);

// One write of several items; a line write adds the line end as its last item.
namespace detail {
inline void PutItem(std::string_view text) { Con().putText(text); }
inline void PutItem(const char* text) { Con().putText(text); }
template <std::integral N>
void PutItem(N n) { Con().putNumber(static_cast<long>(n)); }
}  // namespace detail

template <class... Items>
void Write(const Items&... items) {
    Con().beginWrite();
    (detail::PutItem(items), ...);
    Con().endWrite(false);
}

template <class... Items>
void WriteLine(const Items&... items) {
    Con().beginWrite();
    (detail::PutItem(items), ...);
    Con().endWrite(true);
}

// Waits until a key is available without taking it.
void WaitForKey();
