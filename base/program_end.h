// SPDX-License-Identifier: MIT
// How a tool ends: one exception that unwinds to main, so the terminal is
// restored on every way out and tests can run a whole tool in-process.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

struct ProgramEnd {
    int exitCode;
    std::string runtimeErrorLine = {};  // "Runtime error NNN at SSSS:OOOO." CR LF, when that ended it
};

// The exit code after a Ctrl-Break, which the console shows as ^C.
constexpr int kExitCtrlBreak = 255;

// The port could not do what was asked (open, lock, ioctl). The message
// names the device, the COM port and the reason; the tool ends with status 1
// once the terminal is restored. Where a system call said why, its errno
// and the file it was about go with it, for a front end that raises the
// errno's own error (Python's FileNotFoundError, PermissionError ...).
struct PortFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
    // The message is where + ": " + reason.
    PortFailure(const std::string& where, const std::string& why, int err, std::string path)
        : std::runtime_error(where + ": " + why), errnum(err), file(std::move(path)), reason(why) {}
    int errnum = 0;      // 0: no system call said why
    std::string file;    // the device's path, with errnum
    std::string reason;  // the message without the place it names, with errnum
};

// The trace file could not be created, written or closed. The message names
// the file and the reason; the tool ends with status 1, its lines off.
struct TraceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace platform
