// SPDX-License-Identifier: MIT
// Where the terminal driver shows the status lines (the simulated fixture's
// lines and LEDs) around the 80x25 tool screen: below it when the terminal
// has the rows, beside it when it has the columns, otherwise in the window
// title, which most terminals show small or not at all.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct StatusPanel {
    enum class Place { Below, Beside, Title };
    // Beside: one blank column after the 80 of the screen, then the lines.
    static constexpr int kBesideColumn = 81;  // 0-based
    static constexpr int kMinBesideWidth = 24;  // the widest word of the fixture's lines: its eight LEDs

    Place place = Place::Title;
    std::vector<std::string> lines;  // as drawn; beside: wrapped to the width left
    std::string title;               // Title: the lines in one ("" when there are none)
};

// rows, cols: the terminal's size.
StatusPanel PlaceStatus(const std::vector<std::string>& lines, int rows, int cols);

}  // namespace platform
