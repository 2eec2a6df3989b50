// SPDX-License-Identifier: MIT
// UUCP lock files: created whole under a temporary name and linked into
// place, so no other program ever reads a half-written one.
#include "platform/serial/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

// The lock files this process holds: a file naming our own PID is ours
// only when it is one of these (otherwise a process before us had our PID).
std::mutex g_heldMutex;
std::set<std::string> g_held;

bool IsDirectory(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// NAME of LCK..NAME: the node's own name, so that every path of one device
// (a /dev/serial/by-id link, say) finds the same lock. The links are
// followed one by one, as lstat sees them.
std::string LockName(const std::string& device) {
    std::string node = device;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(node.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(node.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        target[n] = '\0';
        const size_t slash = node.rfind('/');
        node = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                               : node.substr(0, slash + 1) + target;
    }
    const size_t slash = node.rfind('/');
    return "LCK.." + (slash == std::string::npos ? node : node.substr(slash + 1));
}

enum class Reading { Gone, Unreadable, Read };

// The PID a lock file holds: 0 when it holds none (an empty or foreign file).
Reading ReadHolder(const std::string& path, pid_t& pid, int& err) {
    pid = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        err = errno;
        return err == ENOENT ? Reading::Gone : Reading::Unreadable;
    }
    char text[32] = {};
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    err = errno;
    ::close(fd);
    if (n < 0) return Reading::Unreadable;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);  // leading blanks are the format's
    while (end != nullptr && (*end == ' ' || *end == '\n')) ++end;
    if (errno == 0 && end != text && end != nullptr && *end == '\0' && value > 0 && value <= INT_MAX)
        pid = static_cast<pid_t>(value);
    return Reading::Read;
}

bool HeldHere(const std::string& path) {
    std::lock_guard lock(g_heldMutex);
    return g_held.count(path) != 0;
}

// Whether the process that a lock file names still runs.
bool Alive(pid_t pid, const std::string& path) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return HeldHere(path);
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string InUse(pid_t pid, const std::string& path) {
    return "port in use by PID " + std::to_string(pid) + " (lock file " + path + ")";
}

// A lock file with our PID, under a temporary name in directory; "" when
// the directory takes none.
std::string WriteTemporary(const std::string& directory) {
    std::string name = directory + "/LTMP.XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    char text[16];
    const int size = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<size_t>(size)) == size;
    if (::close(fd) != 0 || !written) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

}  // namespace

std::string UucpLockDirectory() {
    if (const char* forTests = std::getenv("PCFBENCH_LOCK_DIR")) return forTests;
    for (const char* dir : {"/run/lock", "/var/lock"})
        if (IsDirectory(dir)) return dir;
    return {};
}

UucpLock::~UucpLock() { release(); }

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

std::string UucpLock::take(const std::string& device, const std::string& directory) {
    release();
    if (directory.empty()) return {};
    path_ = directory + "/" + LockName(device);
    const std::string temporary = WriteTemporary(directory);
    std::string refusal;
    // A stale lock removed, another program may have taken it before us:
    // a few turns settle who has it.
    for (int turn = 0; turn < 3; ++turn) {
        if (!temporary.empty() && ::link(temporary.c_str(), path_.c_str()) == 0) {
            owned_ = true;
            std::lock_guard lock(g_heldMutex);
            g_held.insert(path_);
            break;
        }
        const int linkErr = errno;
        pid_t pid = 0;
        int err = 0;
        const Reading reading = ReadHolder(path_, pid, err);
        if (reading == Reading::Gone) {
            if (temporary.empty()) break;  // no lock, and we cannot make one
            continue;
        }
        if (reading == Reading::Unreadable) {
            refusal = "port in use (lock file " + path_ + ": " + std::strerror(err) + ")";
            break;
        }
        if (Alive(pid, path_)) {
            refusal = InUse(pid, path_);
            break;
        }
        // Stale: its process is gone. Where we may not remove it, or may
        // not create our own, the device goes without a lock file.
        if (temporary.empty() || (linkErr != EEXIST) || ::unlink(path_.c_str()) != 0) break;
    }
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return refusal;
}

void UucpLock::release() {
    if (!owned_) return;
    owned_ = false;
    pid_t pid = 0;
    int err = 0;
    // Only our own: a file another program put there since is not removed.
    if (ReadHolder(path_, pid, err) == Reading::Read && pid == ::getpid()) ::unlink(path_.c_str());
    std::lock_guard lock(g_heldMutex);
    g_held.erase(path_);
}

}  // namespace platform
