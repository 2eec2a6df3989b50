// SPDX-License-Identifier: MIT
// PC attributes to ncurses colour pairs.
#include "platform/console/curses_colours.h"

#include <cstdlib>

namespace platform {

namespace {
// PC colour order (blue before red) to curses' (red before blue).
constexpr std::array<short, 8> kPcToCurses{COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
}  // namespace

void CursesColours::start() {
    const char* noColour = std::getenv("NO_COLOR");
    colour_ = has_colors() && (noColour == nullptr || *noColour == '\0');
    if (colour_) {
        start_color();
        use_default_colors();
        colours16_ = COLORS >= 16;
    }
    pairs_.fill(-1);
}

attr_t CursesColours::of(uint8_t attr, uint8_t startupAttr) {
    if (attr == startupAttr) return A_NORMAL;  // pair 0: the terminal's own colours
    attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    if (!colour_) return a | (bg != 0 ? A_REVERSE : A_NORMAL) | (fg >= 8 ? A_BOLD : A_NORMAL);
    short cfg = kPcToCurses[fg & 7];
    if (fg >= 8) {
        if (colours16_)
            cfg = static_cast<short>(cfg + 8);
        else
            a |= A_BOLD;
    }
    const short cbg = kPcToCurses[bg];
    const size_t slot = static_cast<size_t>(cfg * 8 + bg);
    if (pairs_[slot] < 0) {
        if (nextPair_ >= COLOR_PAIRS) return a;
        init_pair(static_cast<short>(nextPair_), cfg, cbg);
        pairs_[slot] = static_cast<short>(nextPair_++);
    }
    return a | COLOR_PAIR(pairs_[slot]);
}

}  // namespace platform
