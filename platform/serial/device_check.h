// SPDX-License-Identifier: MIT
// What can be told about a --device path before the screen is touched:
// that it exists, is a character device, and may be opened for reading and
// writing. What only opening can tell (busy, ioctls refused) waits for the
// first register access.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The one-line reason the path cannot be a serial port, or nullopt.
std::optional<std::string> CheckSerialDevice(const std::string& path);

}  // namespace platform
