// SPDX-License-Identifier: MIT
// A screen tool's run: a console on the user's terminal for the session,
// the flow, and an end that always restores the terminal and gives an exit
// code. The tools and the tests run flows the same way.
#pragma once

#include <functional>
#include <string>

#include "lib/session.h"
#include "platform/console/screen_model.h"
#include "platform/console/terminal.h"

namespace app {

struct SessionResult {
    int exitCode = 0;
    std::string failure;           // one line naming what failed ("" when nothing did)
    std::string runtimeErrorLine;  // "" when none
    platform::ScreenModel screen;  // the console's screen as the run left it
};

// Gives session a console on terminal, makes it current, runs flow and ends
// it as the program ends. Before each wait for a key or a delay the port is
// told to write out what it holds back (PortIo::idle). Every exception is
// caught: the terminal is restored and the result says what failed.
SessionResult RunSession(platform::Terminal& terminal, Session& session, const std::function<void()>& flow);

}  // namespace app
