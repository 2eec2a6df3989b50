// SPDX-License-Identifier: MIT
// UUCP lock files: created whole under a temporary name and linked into
// place, so no other program ever reads a half-written one; a stale one is
// replaced by renaming ours over it, once it is known to be the file found
// stale and still stale (looked at under flock, which every taker of ours
// asks for), so of several takers at once exactly one gets it.
#include "platform/serial/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "base/named_file.h"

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
// (a /dev/serial/by-id link, say) finds the same lock.
std::string LockName(const std::string& device) {
    const std::string node = FollowLinks(device);
    const size_t slash = node.rfind('/');
    return "LCK.." + (slash == std::string::npos ? node : node.substr(slash + 1));
}

bool HeldHere(const std::string& path) {
    std::lock_guard lock(g_heldMutex);
    return g_held.count(path) != 0;
}

// Whether the process that a lock file names still runs.
bool Alive(pid_t pid, const std::string& path) {
    if (pid == ::getpid()) return HeldHere(path);
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string InUse(pid_t pid, const std::string& path) {
    return "port in use by PID " + std::to_string(pid) + " (lock file " + path + ")";
}

// The PID a lock file's text holds: ten right-aligned digits and a newline,
// as most programs write it (blanks and newlines around it are let pass);
// 0 for anything else, a binary PID among it.
pid_t PidIn(const char* text, size_t size) {
    size_t i = 0;
    while (i < size && text[i] == ' ') ++i;
    long value = 0;
    const size_t digits = i;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return 0;
    }
    if (i == digits) return 0;
    while (i < size && (text[i] == ' ' || text[i] == '\n')) ++i;
    return i == size ? static_cast<pid_t>(value) : 0;
}

// A lock file as it is found, open, so that a taker can tell whether the
// file is still the one it read.
class FoundLock {
public:
    enum class State { Gone, Refused, Live, Stale };

    explicit FoundLock(const std::string& path) : path_(path) {
        // Not blocking: a FIFO in its place would wait for a writer for ever.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) {
            state_ = errno == ENOENT ? State::Gone : State::Refused;
            if (state_ == State::Refused) why_ = "port in use (lock file " + path + ": " + std::strerror(errno) + ")";
            return;
        }
        if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode)) {
            state_ = State::Refused;
            why_ = "port in use (lock file " + path + " is not a regular file)";
            return;
        }
        judge();
    }
    ~FoundLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FoundLock(const FoundLock&) = delete;
    FoundLock& operator=(const FoundLock&) = delete;

    State state() const { return state_; }
    const std::string& why() const { return why_; }  // State::Refused and Live

    // Whether the name still leads to this file and it still reads as
    // stale, asked with the file locked (flock) against the other takers,
    // who ask the same: of those that found it stale, the first to ask
    // replaces it, and the others find it gone. nullopt: another taker is
    // asking now.
    std::optional<bool> stillStale() {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
        struct stat now {};
        if (::stat(path_.c_str(), &now) != 0 || now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) return false;
        st_ = now;
        judge();
        return state_ == State::Stale;
    }

    // Our lock in place of this one; flock held until the file is closed.
    bool replaceWith(const std::string& temporary) { return ::rename(temporary.c_str(), path_.c_str()) == 0; }

private:
    void judge() {
        char text[64];
        ssize_t n;
        do {
            n = ::pread(fd_, text, sizeof text, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            state_ = State::Refused;
            why_ = "port in use (lock file " + path_ + ": " + std::strerror(errno) + ")";
            return;
        }
        if (const pid_t pid = PidIn(text, static_cast<size_t>(n))) {
            const bool live = Alive(pid, path_);
            state_ = live ? State::Live : State::Stale;
            if (live) why_ = InUse(pid, path_);
            return;
        }
        const time_t now = std::time(nullptr);
        if (now - st_.st_mtime > kUnwrittenLockS) {
            state_ = State::Stale;
            return;
        }
        state_ = State::Refused;
        why_ = "port in use (lock file " + path_ + " holds no PID; it counts as stale once " +
               std::to_string(kUnwrittenLockS) + " s old)";
    }

    std::string path_;
    int fd_ = -1;
    struct stat st_ {};
    State state_ = State::Gone;
    std::string why_;
};

// Whether the file at path holds our PID.
bool OursAt(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    char text[64];
    struct stat st {};
    const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    return n > 0 && PidIn(text, static_cast<size_t>(n)) == ::getpid();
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
    struct stat dir {};
    if (::stat(directory.c_str(), &dir) == 0 && !S_ISDIR(dir.st_mode))
        return "the lock directory " + directory + " is not a directory";
    path_ = directory + "/" + LockName(device);
    const std::string temporary = WriteTemporary(directory);
    std::string refusal;
    // Each turn ends with the lock ours, refused, or gone again because
    // another taker replaced a stale lock first; a few hundred turns of a
    // millisecond's wait let a taker that is asking whether a lock is stale
    // finish.
    bool decided = false;
    for (int turn = 0; turn < 500 && !decided; ++turn) {
        if (!temporary.empty() && ::link(temporary.c_str(), path_.c_str()) == 0) {
            owned_ = true;
            break;
        }
        const int linkErr = errno;
        FoundLock found(path_);
        switch (found.state()) {
            case FoundLock::State::Gone:
                decided = temporary.empty() || linkErr != EEXIST;  // no lock, and we cannot make one
                break;
            case FoundLock::State::Refused:
            case FoundLock::State::Live:
                refusal = found.why();
                decided = true;
                break;
            case FoundLock::State::Stale: {
                // Where we may not create our own, or may not replace it,
                // the device goes without a lock file.
                if (temporary.empty() || linkErr != EEXIST) {
                    decided = true;
                    break;
                }
                const std::optional<bool> stale = found.stillStale();
                if (!stale) {
                    ::usleep(1000);
                } else if (*stale) {
                    if (found.replaceWith(temporary)) owned_ = true;
                    decided = true;
                }
                break;
            }
        }
    }
    if (!owned_ && !decided) refusal = "port in use (lock file " + path_ + " is being taken over by another program)";
    if (owned_) {
        std::lock_guard lock(g_heldMutex);
        g_held.insert(path_);
    }
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return refusal;
}

void UucpLock::release() {
    if (!owned_) return;
    owned_ = false;
    // Only our own: a file another program put there since is not removed.
    if (OursAt(path_)) ::unlink(path_.c_str());
    std::lock_guard lock(g_heldMutex);
    g_held.erase(path_);
}

}  // namespace platform
