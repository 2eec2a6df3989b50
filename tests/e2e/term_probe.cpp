// SPDX-License-Identifier: MIT
// A test-only program around the terminal driver, run in tmux by the
// end-to-end tests: "keys LOG" writes every decoded key to LOG until q,
// "colours" shows every PC attribute until a key is pressed.
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/console/curses_terminal.h"
#include "base/program_end.h"

namespace {

using platform::KeyCode;
using platform::ScreenModel;

class KeyLog final : public platform::KeyEvents {
public:
    explicit KeyLog(std::FILE* f) : f_(f) {}
    void key(KeyCode k) override {
        if (k.ch == 0)
            std::fprintf(f_, "x %02X\n", k.scan);
        else
            std::fprintf(f_, "c %d\n", k.ch);
        std::fflush(f_);
        if (k.ch == 'q') done = true;
    }
    void ctrlBreak() override {
        std::fputs("break\n", f_);
        std::fflush(f_);
    }
    bool done = false;

private:
    std::FILE* f_;
};

void Put(ScreenModel& s, int col, int row, const char* text, uint8_t attr) {
    for (; *text && col <= ScreenModel::kCols; ++text, ++col) s.at(col, row) = platform::Cell{static_cast<uint8_t>(*text), attr};
}

// Row 1+bg, column 1+3*fg: an X in attribute bg*16+fg; row 10 a blinking
// bright white on black.
ScreenModel ColourChart() {
    ScreenModel s;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) Put(s, 1 + 3 * fg, 1 + bg, "X", static_cast<uint8_t>(bg * 16 + fg));
    Put(s, 1, 10, "B", 0x8F);
    s.cursorStart = 0x20;
    return s;
}

int Run(int argc, char** argv) {
    auto terminal = platform::MakeCursesTerminal(nullptr);
    if (argc == 3 && std::strcmp(argv[1], "keys") == 0) {
        std::FILE* log = std::fopen(argv[2], "w");
        if (!log) return 2;
        ScreenModel s;
        Put(s, 1, 1, "READY", 0x07);
        s.col = 6;
        terminal->present(s);
        KeyLog events(log);
        while (!events.done) terminal->pump(-1, events);
        std::fclose(log);
    } else if (argc == 2 && std::strcmp(argv[1], "colours") == 0) {
        terminal->present(ColourChart());
        KeyLog events(stderr);
        terminal->pump(-1, events);
    } else {
        std::fputs("usage: term_probe keys LOG | colours\n", stderr);
        return 2;
    }
    terminal->restore();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const platform::ProgramEnd& e) {
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "term_probe: %s\n", e.what());
        return 1;
    }
}
