// SPDX-License-Identifier: MIT
// UUCP lock files in a lock directory of the test's own: what counts as
// held and what as stale, files that are no lock file, and several
// processes taking over one stale lock at once.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial/uucp_lock.h"

namespace {

using platform::UucpLock;

const std::string kDevice = "/dev/ttyLOCKTEST0";

class UucpLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "uucp-lock.XXXXXX";
        ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
        lockFile_ = dir_ + "/LCK..ttyLOCKTEST0";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // What the directory holds besides the lock file: no temporary is left.
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path() != lockFile_) names.push_back(entry.path().filename());
        return names;
    }

    std::string dir_, lockFile_;
};

std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The PID of a process that has ended.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "(none)";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void Age(const std::string& path, int seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file without a PID in text may be one whose writer has yet to write
// it, or an old program's binary PID: held until it is old enough that its
// writer would long have written it.
TEST_F(UucpLockTest, AFileWithoutAPidIsHeldUntilItIsOld) {
    const pid_t self = ::getpid();
    // Binary, as old programs keep it: our PID, which is alive.
    const std::string binary(reinterpret_cast<const char*>(&self), sizeof self);
    const std::string heldMessage = "port in use (lock file " + lockFile_ + " holds no PID; it counts as stale once " +
                                    std::to_string(platform::kUnwrittenLockS) + " s old)";
    struct Case {
        const char* what;
        std::string text;
        int ageS;
        std::string refusal;  // "": taken over
    };
    const Case cases[] = {
        {"an empty file, just created", "", 0, heldMessage},
        {"a binary PID, just written", binary, 0, heldMessage},
        {"digits then a binary tail", "  123\n" + std::string("\0\1", 2), 0, heldMessage},
        {"a file of text that is no PID", "garbage\n", 0, heldMessage},
        {"an empty file within the bound", "", static_cast<int>(platform::kUnwrittenLockS) - 5, heldMessage},
        {"an empty file past the bound", "", static_cast<int>(platform::kUnwrittenLockS) + 5, ""},
        {"a binary PID past the bound", binary, static_cast<int>(platform::kUnwrittenLockS) + 5, ""},
        {"a PID of a process that has ended, just written", LockText(DeadPid()), 0, ""},
        {"a PID without its padding, of a process that has ended", std::to_string(DeadPid()) + "\n", 0, ""},
    };
    for (const Case& c : cases) {
        std::ofstream(lockFile_, std::ios::binary) << c.text;
        Age(lockFile_, c.ageS);
        UucpLock lock;
        EXPECT_EQ(lock.take(kDevice, dir_), c.refusal) << c.what;
        EXPECT_EQ(ReadFile(lockFile_), c.refusal.empty() ? LockText(self) : c.text) << c.what;
        EXPECT_EQ(Others(), std::vector<std::string>{}) << c.what;
        std::remove(lockFile_.c_str());
    }
}

// Anything but a regular file in the lock file's place, and a lock
// directory that is none, is refused at once and left as it is: a FIFO is
// not waited on for a writer.
TEST_F(UucpLockTest, WhatIsNoLockFileIsRefusedNamingIt) {
    const std::string target = dir_ + "/elsewhere";
    std::ofstream(target) << LockText(DeadPid());
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string directory;  // "": the test's
        std::string refusal;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile_.c_str(), 0666), 0); }, "",
         "port in use (lock file " + lockFile_ + " is not a regular file)"},
        {"a directory", [&] { ASSERT_EQ(::mkdir(lockFile_.c_str(), 0755), 0); }, "",
         "port in use (lock file " + lockFile_ + " is not a regular file)"},
        {"a symbolic link", [&] { ASSERT_EQ(::symlink(target.c_str(), lockFile_.c_str()), 0); }, "",
         "port in use (lock file " + lockFile_ + ": Too many levels of symbolic links)"},
        {"a lock directory that is a file", [] {}, target, "the lock directory " + target + " is not a directory"},
    };
    for (const Case& c : cases) {
        c.make();
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(5);  // a take that blocks fails the case instead of the run
            UucpLock lock;
            const std::string refusal = lock.take(kDevice, c.directory.empty() ? dir_ : c.directory);
            ::_exit(refusal == c.refusal ? 0 : (std::fprintf(stderr, "%s: got '%s'\n", c.what, refusal.c_str()), 1));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.what << (WIFSIGNALED(status) ? ": the take blocked" : ": another refusal (above)");
        std::error_code ignored;
        std::filesystem::remove(lockFile_, ignored);
        EXPECT_EQ(Others(), std::vector<std::string>{"elsewhere"}) << c.what;
    }
}

// Several programs that find the same stale lock at once: exactly one of
// them has the port, round after round.
TEST_F(UucpLockTest, OfSeveralTakersOfAStaleLockExactlyOneWins) {
    constexpr int kRounds = 300;
    constexpr int kTakers = 3;
    const std::string stale = LockText(DeadPid());
    std::vector<int> winnersInRound;
    int rightRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::ofstream(lockFile_) << stale;
        int go[2], results[2], done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::vector<pid_t> takers;
        for (int t = 0; t < kTakers; ++t) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(10);
                char byte;
                ::close(go[1]);
                [[maybe_unused]] const ssize_t started = ::read(go[0], &byte, 1);  // all start together
                UucpLock lock;
                const char won = lock.take(kDevice, dir_).empty() ? '1' : '0';
                [[maybe_unused]] const ssize_t told = ::write(results[1], &won, 1);
                ::close(done[1]);
                [[maybe_unused]] const ssize_t ended = ::read(done[0], &byte, 1);  // held until every taker has tried
                ::_exit(0);
            }
            takers.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);  // go
        int winners = 0;
        for (int t = 0; t < kTakers; ++t) {
            pollfd p{results[0], POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 10000), 1) << "round " << round << ": a taker did not answer in 10 s";
            char won = 0;
            ASSERT_EQ(::read(results[0], &won, 1), 1);
            winners += won == '1';
        }
        ::close(done[1]);
        for (pid_t pid : takers) ::waitpid(pid, nullptr, 0);
        for (int fd : {results[0], results[1], done[0]}) ::close(fd);
        rightRounds += winners == 1;
        winnersInRound.push_back(winners);
        std::remove(lockFile_.c_str());
    }
    std::ostringstream tally;
    for (int w = 0; w <= kTakers; ++w)
        tally << " " << w << " winner(s): " << std::count(winnersInRound.begin(), winnersInRound.end(), w) << ";";
    std::printf("%d rounds of %d takers:%s\n", kRounds, kTakers, tally.str().c_str());
    EXPECT_EQ(rightRounds, kRounds) << kRounds << " rounds of " << kTakers << " takers:" << tally.str();
    EXPECT_EQ(Others(), std::vector<std::string>{});
}

}  // namespace
