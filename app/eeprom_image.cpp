// SPDX-License-Identifier: MIT
// Reading and writing the simulated EEPROM's image file. A save is planned
// from the file as it is (where a link leads, whether it has other links,
// whether a new file can have its owner), the same way when the run starts,
// to refuse a save that cannot be, and when it ends, to do it.
#include "app/eeprom_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/named_file.h"
#include "base/program_end.h"

namespace app {

namespace {

using platform::SimEeprom;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw platform::PortFailure("simulated EEPROM: " + path + ": " + why);
}

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Closes on every way out; a close that fails after writing is reported by close().
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Where a save goes, and how.
struct SavePlan {
    std::string target;  // the path with its symbolic links followed
    std::string directory;
    bool exists = false;
    struct stat st {};     // of the target, when it exists
    bool inPlace = false;  // other hard links, or an owner a new file cannot have
};

bool InGroup(gid_t gid) {
    if (gid == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(count > 0 ? count : 0));
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

// Whether a file this process creates can be given st's owner and group.
bool CanGiveOwner(const struct stat& st) {
    return ::geteuid() == 0 || (st.st_uid == ::geteuid() && InGroup(st.st_gid));
}

SavePlan PlanSave(const std::string& path) {
    SavePlan plan;
    plan.target = platform::FollowLinks(path);
    if (::lstat(plan.target.c_str(), &plan.st) == 0) {
        if (S_ISLNK(plan.st.st_mode)) Fail(path, std::strerror(ELOOP));
        if (!S_ISREG(plan.st.st_mode))
            Fail(path, S_ISDIR(plan.st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        plan.exists = true;
    } else if (errno != ENOENT) {
        Fail(path, std::strerror(errno));
    }
    const size_t slash = plan.target.rfind('/');
    plan.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : plan.target.substr(0, slash);
    plan.inPlace = plan.exists && (plan.st.st_nlink > 1 || !CanGiveOwner(plan.st));
    return plan;
}

// A name in the target's directory that no file has: ".NAME.XXXXXXXX".
std::string FreeName(const SavePlan& plan) {
    const size_t slash = plan.target.rfind('/');
    const std::string base = slash == std::string::npos ? plan.target : plan.target.substr(slash + 1);
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    std::string name = plan.directory + "/." + base + ".";
    for (unsigned char r : random) name += "abcdefghijklmnopqrstuvwxyz0123456789"[r % 36];
    return name;
}

// The new file, in the target's directory: unnamed (O_TMPFILE) until it
// is complete, so a run killed before leaves nothing. Where the file
// system has no unnamed files, it has a free name from the start, removed
// on every way out but a kill, and never met again by a later save.
class NewFile {
public:
    explicit NewFile(const SavePlan& plan) : plan_(plan) {
        fd_ = ::open(plan.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
        for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
            name_ = FreeName(plan);
            fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) name_.clear();
    }
    ~NewFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_; }

    // The file under the target's name, in one step where the name is free;
    // otherwise under a free name, then renamed over the old file, with the
    // signals that end a tool held off between the two. 0 or an errno.
    int takeName() {
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        const int err = link();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return err;
    }

private:
    int link() {
        if (name_.empty()) {
            if (!plan_.exists && linkAt(plan_.target) == 0) return 0;
            if (!plan_.exists && errno != EEXIST) return errno;
            for (int tries = 0; name_.empty() && tries < 100; ++tries) {
                std::string name = FreeName(plan_);
                if (linkAt(name) == 0) name_ = name;
                else if (errno != EEXIST) return errno;
            }
            if (name_.empty()) return EEXIST;
        }
        if (::rename(name_.c_str(), plan_.target.c_str()) != 0) return errno;
        name_.clear();
        return 0;
    }

    // An unnamed file linked by its descriptor: through /proc, or by the
    // descriptor itself where /proc is missing (which needs privilege).
    int linkAt(const std::string& name) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != ENOENT) return -1;
        return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    }

    const SavePlan& plan_;
    int fd_ = -1;
    std::string name_;  // "" while unnamed
};

void WriteAll(int fd, const SimEeprom::Contents& contents, off_t at, const std::function<void(const std::string&)>& fail) {
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::pwrite(fd, contents.data() + done, contents.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? Why("cannot write") : "cannot write: " + std::string(std::strerror(ENOSPC)));
        done += static_cast<size_t>(n);
    }
}

// Over the old bytes of the file itself: its links and owner stay. The
// image is one write of 256 bytes, which lands whole or not at all when a
// run is killed.
void SaveInPlace(const std::string& path, const SavePlan& plan, const SimEeprom::Contents& contents) {
    Descriptor file(::open(plan.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0) Fail(path, Why("cannot write it in place"));
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(path, "not a regular file");
    auto fail = [&](const std::string& why) { Fail(path, why); };
    WriteAll(file.get(), contents, 0, fail);
    if (st.st_size > static_cast<off_t>(contents.size()) && ::ftruncate(file.get(), static_cast<off_t>(contents.size())) != 0)
        fail(Why("cannot write"));
    if (::fsync(file.get()) != 0 || file.close() != 0) fail(Why("cannot write"));
}

}  // namespace

SimEeprom::Contents LoadEepromImage(const std::string& path, bool forSaving) {
    SimEeprom::Contents contents;
    contents.fill(0xFF);
    if (forSaving) {
        // What the save at the end will do is tried now: a new file in the
        // directory (made and dropped unnamed), or the file opened for writing.
        const SavePlan plan = PlanSave(path);
        if (plan.inPlace) {
            if (Descriptor probe(::open(plan.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
                probe.get() < 0)
                Fail(path, Why("cannot be saved"));
        } else if (NewFile probe(plan); probe.fd() < 0) {
            Fail(path, Why("cannot be saved in " + plan.directory));
        }
        if (!plan.exists) return contents;
    }
    std::string why;
    Descriptor file(platform::OpenToRead(path, platform::FileKind::Regular, why));
    if (file.get() < 0) {
        if (errno == ENOENT && !forSaving) why += " (--sim-eeprom-save creates it)";
        Fail(path, why);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) Fail(path, std::strerror(errno));
    if (st.st_size > static_cast<off_t>(SimEeprom::kSize))
        Fail(path, std::to_string(st.st_size) + " bytes, but a 24C02 holds " + std::to_string(SimEeprom::kSize));
    size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(file.get(), contents.data() + have, contents.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(path, std::strerror(errno));
        if (n == 0 || (have += static_cast<size_t>(n)) == contents.size()) break;
    }
    return contents;
}

void SaveEepromImage(const std::string& path, const SimEeprom::Contents& contents) {
    SavePlan plan = PlanSave(path);
    if (plan.inPlace) return SaveInPlace(path, plan, contents);
    NewFile file(plan);
    if (file.fd() < 0) Fail(path, Why("cannot create a new file in " + plan.directory));
    auto fail = [&](const std::string& why) { Fail(path, why); };
    if (plan.exists) {
        // A new file is ours; the old one's owner it gets where it may
        // (root, or a group of ours), and otherwise the file is written in place.
        struct stat mine {};
        if (::fstat(file.fd(), &mine) != 0) fail(Why("cannot write"));
        if ((mine.st_uid != plan.st.st_uid || mine.st_gid != plan.st.st_gid) &&
            ::fchown(file.fd(), plan.st.st_uid, plan.st.st_gid) != 0) {
            if (errno != EPERM) fail(Why("cannot keep its owner"));
            return SaveInPlace(path, plan, contents);
        }
        if (::fchmod(file.fd(), plan.st.st_mode & 07777) != 0) fail(Why("cannot keep its permissions"));
    }
    WriteAll(file.fd(), contents, 0, fail);
    if (::fsync(file.fd()) != 0) fail(Why("cannot write"));
    if (const int err = file.takeName()) fail("cannot replace it: " + std::string(std::strerror(err)));
}

}  // namespace app
