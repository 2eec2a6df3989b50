// SPDX-License-Identifier: MIT
// A virtual PC booted from the image the vm set-up prepared (QEMU, no
// acceleration): its COM1 is a host tty, its COM2 the console, on a pty of
// its own that the test reads and types into. The guest runs one tool and
// reports the tool's output and exit status on the console, then powers off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/pty_run.h"

namespace vm_test {

// Why no guest can boot from imageDir (the reason its set-up left), or nullopt.
std::optional<std::string> SkipReason(const std::string& imageDir);
// Why the image has no I2C tools and Python for the i2c-dev cases, or nullopt.
std::optional<std::string> PackagesSkipReason(const std::string& imageDir);

struct GuestRun {
    bool reported = false;  // the whole report came before the time ran out
    int status = -1;        // the tool's exit status, as the guest saw it
    std::string out, err;   // the tool's standard output and error
    std::string console;    // everything the console showed, without carriage returns
    std::string qemuErr;    // QEMU's own complaints
};

// A file the guest finds in its root besides the image's: an executable script.
struct GuestFile {
    std::string path;  // absolute, in a directory the image has
    std::string text;
};

// Boots the guest with COM1 on com1Device (none: "") and initArgs for its
// init (MODE TOOL ARGS...); types each exchange's keys once the console
// shows its text after the previous keys. files are added to the image's
// root for this boot (a second archive after the image's, which the kernel
// unpacks over the first); qemuArgs give the machine more devices. Returns
// when the machine is off.
GuestRun RunGuest(const std::string& imageDir, const std::string& com1Device,
                  const std::vector<std::string>& initArgs, const std::vector<platform::Exchange>& script,
                  const std::vector<GuestFile>& files = {}, const std::vector<std::string>& qemuArgs = {});

}  // namespace vm_test
