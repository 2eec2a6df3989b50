// SPDX-License-Identifier: MIT
// The terminal driver: ncurses on /dev/tty, so standard output stays free
// for the runtime error line. One per process: ncurses keeps its screen in
// globals (stdscr, LINES, COLS), and the process has one controlling terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/terminal.h"

namespace platform {

// status: lines to show outside the 80x25 tool screen (the simulated
// fixture); may be empty. Throws std::runtime_error when there is no
// terminal to draw on.
std::unique_ptr<Terminal> MakeCursesTerminal(std::function<std::vector<std::string>()> status);

}  // namespace platform
