// SPDX-License-Identifier: MIT
// The early check of a --device path.
#include "platform/serial/device_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::optional<PortFailure> CheckSerialDevice(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        std::string why = std::strerror(err);
        if (err == ENOENT) why += " (is the adapter plugged in? see /dev/serial/by-id)";
        return PortFailure(path, why, err, path);
    }
    if (!S_ISCHR(st.st_mode))
        return PortFailure(path, "not a character device, so not a serial port", S_ISDIR(st.st_mode) ? EISDIR : ENOTTY, path);
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        const int err = errno;
        std::string why = std::strerror(err);
        if (err == EACCES || err == EPERM) why += " (add your user to the dialout group)";
        return PortFailure(path, why, err, path);
    }
    return std::nullopt;
}

}  // namespace platform
