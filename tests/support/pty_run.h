// SPDX-License-Identifier: MIT
// Runs a built tool as a user would: on a fresh pty of its own, with
// standard output and standard error on pipes, typing into it when its
// screen shows what a script waits for.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Exchange {
    std::string waitFor;  // on the tool's screen
    std::string keys;     // then typed
};

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not end in time
    std::string screen, out, err;
};

// An 80x25 pty, TERM=xterm; the environment (an emulated device's, say) is inherited.
ToolRun RunInPty(std::string tool, const std::vector<std::string>& args, const std::vector<Exchange>& script);

}  // namespace platform
