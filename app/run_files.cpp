// SPDX-License-Identifier: MIT
// The run's files compared by what they are (device and inode, or the
// device number of a device node), so that another name for the same file
// is caught too.
#include "app/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace app {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The serial devices the run may open: the --device, pcfbus's --port, or
// any COM port for a screen tool (it is chosen at the prompt).
std::vector<std::string> Devices(const ToolInfo& tool, const Options& o) {
    if (o.backend != Backend::Tty) return {};
    if (!o.device.empty()) return {o.device};
    if (tool.scripted) return {"/dev/ttyS" + std::to_string(o.port - 1)};
    return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

// Whether a file of this name could be created or overwritten, asking only.
std::optional<std::string> CannotCreate(const std::string& path, const struct stat* existing) {
    int err = 0;
    if (existing != nullptr) {
        if (S_ISDIR(existing->st_mode)) err = EISDIR;
        else if (::access(path.c_str(), W_OK) != 0) err = errno;
    } else {
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (::access(dir.c_str(), W_OK | X_OK) != 0) err = errno;
    }
    if (err == 0) return std::nullopt;
    return "cannot create the trace file " + path + ": " + std::strerror(err);
}

}  // namespace

std::optional<FileRefusal> CheckRunFiles(const ToolInfo& tool, const Options& o) {
    if (o.traceFile.empty()) return std::nullopt;
    struct stat trace {};
    if (::stat(o.traceFile.c_str(), &trace) != 0) {
        if (errno != ENOENT) return FileRefusal{false, "cannot create the trace file " + o.traceFile + ": " + std::strerror(errno)};
        // A file that does not exist yet is none of the run's other files.
        if (auto why = CannotCreate(o.traceFile, nullptr)) return FileRefusal{false, *why};
        return std::nullopt;
    }
    const std::string named = "the trace file '" + o.traceFile + "' is ";
    struct stat other {};
    if (!o.commandFile.empty() && o.commandFile != "-" && ::stat(o.commandFile.c_str(), &other) == 0 &&
        SameFile(trace, other))
        return FileRefusal{true, named + "the command file of -f"};
    if (!o.simEepromFile.empty() && ::stat(o.simEepromFile.c_str(), &other) == 0 && SameFile(trace, other))
        return FileRefusal{true, named + "the EEPROM image of --sim-eeprom-file"};
    for (const std::string& device : Devices(tool, o))
        if (::stat(device.c_str(), &other) == 0 && SameFile(trace, other))
            return FileRefusal{true, named + "the serial device " + device};
    // A stream on /dev/null (or another device that is no terminal) takes
    // anything; a file, a pipe or the terminal would get the trace mixed in.
    const char* const streams[] = {"standard input", "standard output", "standard error"};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fstat(fd, &other) != 0 || (S_ISCHR(other.st_mode) && !::isatty(fd))) continue;
        if (SameFile(trace, other)) return FileRefusal{true, named + streams[fd]};
    }
    if (auto why = CannotCreate(o.traceFile, &trace)) return FileRefusal{false, *why};
    return std::nullopt;
}

}  // namespace app
