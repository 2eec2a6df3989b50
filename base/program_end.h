// SPDX-License-Identifier: MIT
// How a tool ends: one exception that unwinds to main, so the terminal is
// restored on every way out and tests can run a whole tool in-process.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

struct ProgramEnd {
    int exitCode;
    std::string runtimeErrorLine = {};  // "Runtime error NNN at SSSS:OOOO." CR LF, when that ended it
};

// The exit code after a Ctrl-Break, which the console shows as ^C.
constexpr int kExitCtrlBreak = 255;

// The port could not do what was asked (open, lock, ioctl). The message
// names the device, the COM port and the reason; the tool ends with status 1
// once the terminal is restored.
struct PortFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The trace file could not be created, written or closed. The message names
// the file and the reason; the tool ends with status 1, its lines off.
struct TraceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace platform
