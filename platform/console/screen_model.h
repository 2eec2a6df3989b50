// SPDX-License-Identifier: MIT
// The PC text screen as the console keeps it: 80x25 cells, cursor, cursor shape.
// The console changes only this model; a terminal driver shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct ScreenModel {
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;

    std::array<Cell, kCols * kRows> cells{};
    int col = 1;  // 1-based, as the console's cursor positioning takes it
    int row = 1;
    uint8_t cursorStart = 6;  // the start scan line handed to the video BIOS
    uint8_t startupAttr = 0x07;  // cells in this attribute show in the terminal's own colours

    // Bit 5 of the start scan line hides the cursor, as on the PC.
    bool cursorVisible() const { return (cursorStart & 0x20) == 0; }

    Cell& at(int c, int r) { return cells[static_cast<size_t>((r - 1) * kCols + (c - 1))]; }
    const Cell& at(int c, int r) const { return cells[static_cast<size_t>((r - 1) * kCols + (c - 1))]; }

    // The characters of one row, trailing blanks included.
    std::string rowText(int r) const {
        std::string s;
        for (int c = 1; c <= kCols; ++c) s += static_cast<char>(at(c, r).ch);
        return s;
    }
};

}  // namespace platform
