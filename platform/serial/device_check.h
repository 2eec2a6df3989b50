// SPDX-License-Identifier: MIT
// What can be told about a --device path before the screen is touched:
// that it exists, is a character device, and may be opened for reading and
// writing. What only opening can tell (busy, ioctls refused) waits for the
// first register access.
#pragma once

#include <optional>
#include <string>

#include "base/program_end.h"

namespace platform {

// Why the path cannot be a serial port (its message one line naming the
// path, with the errno that says so: ENOENT, EACCES, EISDIR, ENOTTY ...), or
// nullopt.
std::optional<PortFailure> CheckSerialDevice(const std::string& path);

}  // namespace platform
