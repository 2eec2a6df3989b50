// SPDX-License-Identifier: MIT
// PC text attributes as ncurses attributes: the 16 PC colours on 8
// backgrounds and blink, colour pairs made as they are first needed. Cells
// in the start-up attribute keep the terminal's own colours. Without colours
// (the terminal has none, or NO_COLOR is set and not empty) a background
// shows as reverse video and bright text as bold.
#pragma once

#include <curses.h>

#include <array>
#include <cstdint>

namespace platform {

class CursesColours {
public:
    // Call once the screen is set up.
    void start();
    attr_t of(uint8_t attr, uint8_t startupAttr);

private:
    bool colour_ = false;
    bool colours16_ = false;
    std::array<short, 16 * 8> pairs_{};
    int nextPair_ = 1;
};

}  // namespace platform
