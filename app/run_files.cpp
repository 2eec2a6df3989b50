// SPDX-License-Identifier: MIT
// The run's files compared by what they are (device and inode, or the
// device number of a device node), so that another name for the same file
// is caught too; a file not there yet by the directory entry it would be.
#include "app/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/named_file.h"
#include "platform/serial/gtkw_writer.h"

namespace app {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a name stands for: the file it names, or, where it names none yet,
// the directory entry that would be created (links followed), so that two
// names of a file that a run would create are caught too.
struct Identity {
    bool exists = false;
    struct stat st {};  // of the file, or of the directory it would be made in
    std::string name;   // "" when it exists
};

std::optional<Identity> IdentityOf(const std::string& path) {
    Identity id;
    if (::stat(path.c_str(), &id.st) == 0) {
        id.exists = true;
        return id;
    }
    if (errno != ENOENT) return std::nullopt;
    const std::string target = platform::FollowLinks(path);
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    id.name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (::stat(dir.c_str(), &id.st) != 0) return std::nullopt;
    return id;
}

bool Same(const std::optional<Identity>& a, const std::optional<Identity>& b) {
    return a && b && a->exists == b->exists && a->name == b->name && SameFile(a->st, b->st);
}

// The serial devices the run may open: the --device, pcfbus's --port, or
// any COM port for a screen tool (it is chosen at the prompt).
std::vector<std::string> Devices(const ToolInfo& tool, const Options& o) {
    if (o.backend != Backend::Tty) return {};
    if (!o.device.empty()) return {o.device};
    if (tool.scripted) return {"/dev/ttyS" + std::to_string(o.port - 1)};
    return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

// Whether a file of this name could be created or overwritten, asking
// only; one that is replaced by a new file needs its directory writable.
std::optional<std::string> CannotCreate(const std::string& noun, const std::string& path, const struct stat* existing,
                                        bool replaced) {
    int err = 0;
    if (existing != nullptr && S_ISDIR(existing->st_mode)) {
        err = EISDIR;
    } else if (existing != nullptr && !replaced) {
        if (::access(path.c_str(), W_OK) != 0) err = errno;
    } else {
        const std::string target = replaced ? platform::FollowLinks(path) : path;
        const size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        if (::access(dir.c_str(), W_OK | X_OK) != 0) err = errno;
    }
    if (err == 0) return std::nullopt;
    return "cannot create the " + noun + " " + path + ": " + std::strerror(err);
}

// A file the run writes (the trace, its save file): none of the run's
// other files, and one that can be created.
std::optional<FileRefusal> CheckWritten(const ToolInfo& tool, const Options& o, const std::string& path,
                                        const std::string& noun, bool replaced) {
    const bool script = !o.commandFile.empty() && o.commandFile != "-";
    const std::optional<Identity> image = o.simEepromFile.empty() ? std::nullopt : IdentityOf(o.simEepromFile);
    const std::string named = "the " + noun + " '" + path + "' is ";
    const std::optional<Identity> written = IdentityOf(path);
    if (Same(written, image)) return FileRefusal{true, named + "the EEPROM image of --sim-eeprom-file"};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return FileRefusal{false, "cannot create the " + noun + " " + path + ": " + std::strerror(errno)};
        // A file that does not exist yet is none of the run's other files,
        // but the image that a save creates (above).
        if (auto why = CannotCreate(noun, path, nullptr, replaced)) return FileRefusal{false, *why};
        return std::nullopt;
    }
    if (script && Same(written, IdentityOf(o.commandFile))) return FileRefusal{true, named + "the command file of -f"};
    struct stat other {};
    for (const std::string& device : Devices(tool, o))
        if (::stat(device.c_str(), &other) == 0 && SameFile(st, other))
            return FileRefusal{true, named + "the serial device " + device};
    // A stream on /dev/null (or another device that is no terminal) takes
    // anything; a file, a pipe or the terminal would get the trace mixed in.
    const char* const streams[] = {"standard input", "standard output", "standard error"};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fstat(fd, &other) != 0 || (S_ISCHR(other.st_mode) && !::isatty(fd))) continue;
        if (SameFile(st, other)) return FileRefusal{true, named + streams[fd]};
    }
    if (auto why = CannotCreate(noun, path, &st, replaced)) return FileRefusal{false, *why};
    return std::nullopt;
}

}  // namespace

std::optional<FileRefusal> CheckRunFiles(const ToolInfo& tool, const Options& o) {
    const bool script = !o.commandFile.empty() && o.commandFile != "-";
    if (!o.simEepromFile.empty() && script && Same(IdentityOf(o.simEepromFile), IdentityOf(o.commandFile)))
        return FileRefusal{true, "the EEPROM image '" + o.simEepromFile + "' of --sim-eeprom-file is the command file of -f"};
    if (o.traceFile.empty()) return std::nullopt;
    if (auto refused = CheckWritten(tool, o, o.traceFile, "trace file", false)) return refused;
    const std::string save = platform::GtkwSaveFileFor(o.traceFile);
    if (save.empty()) return std::nullopt;
    if (Same(IdentityOf(save), IdentityOf(o.traceFile)))
        return FileRefusal{true, "the GTKWave save file '" + save + "' is the trace file"};
    return CheckWritten(tool, o, save, "GTKWave save file", true);
}

}  // namespace app
