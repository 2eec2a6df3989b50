// SPDX-License-Identifier: MIT
// Reading and writing the simulated EEPROM's image file.
#include "app/eeprom_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/program_end.h"

namespace app {

namespace {

using platform::SimEeprom;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw platform::PortFailure("simulated EEPROM: " + path + ": " + why);
}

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

}  // namespace

SimEeprom::Contents LoadEepromImage(const std::string& path, bool missingIsErased) {
    SimEeprom::Contents contents;
    contents.fill(0xFF);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT && missingIsErased) return contents;
        Fail(path, std::string(std::strerror(errno)) + (errno == ENOENT ? " (--sim-eeprom-save creates it)" : ""));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) Fail(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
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
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    // O_EXCL: never through a link or over a file someone else left there.
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0) Fail(path, "cannot create " + temporary + ": " + std::strerror(errno));
    auto failWith = [&](const std::string& why) {
        ::unlink(temporary.c_str());
        Fail(path, why);
    };
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0)
        failWith(std::string("cannot keep its permissions: ") + std::strerror(errno));
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(file.get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failWith(std::string("cannot write: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    if (::fsync(file.get()) != 0 || file.close() != 0) failWith(std::string("cannot write: ") + std::strerror(errno));
    if (::rename(temporary.c_str(), path.c_str()) != 0) failWith(std::string("cannot replace it: ") + std::strerror(errno));
}

}  // namespace app
