// SPDX-License-Identifier: MIT
// The simulated EEPROM's image file as a careful editor keeps a file: what
// a save does to links, owner and mode, what it leaves in the directory,
// and the files refused before a run, each without waiting on them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/eeprom_image.h"
#include "base/program_end.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::SimEeprom;

class EepromImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "eeprom-image.XXXXXX";
        ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // for the case run as another user
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string In(const std::string& name) const { return dir_ + "/" + name; }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename());
        return names;
    }

    std::string dir_;
};

SimEeprom::Contents Counting() {
    SimEeprom::Contents c;
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i);
    return c;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Bytes kCounting = [] {
    const SimEeprom::Contents c = Counting();
    return Bytes(c.begin(), c.end());
}();

std::string FailureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const platform::PortFailure& failure) {
        return failure.what();
    }
    return "no failure";
}

// Each way the image may stand in its directory: what a save leaves there.
TEST_F(EepromImageTest, ASaveWritesWhereTheNameLeadsAndKeepsWhatTheFileHas) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void()> make;  // in dir_; the image is "image.bin"
        std::function<void()> check;
    };
    struct stat st {};
    const Case cases[] = {
        {"a symbolic link: its target is written, the link stays",
         [&] {
             WriteFile(In("target.bin"), {1, 2, 3});
             ASSERT_EQ(::symlink("target.bin", In("image.bin").c_str()), 0);
         },
         [&] {
             ASSERT_EQ(::lstat(In("image.bin").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
             EXPECT_EQ(ReadFile(In("target.bin")), kCounting);
             EXPECT_EQ(Names(), (std::set<std::string>{"image.bin", "target.bin"}));
         }},
        {"a symbolic link to a file not there yet: the file is created",
         [&] { ASSERT_EQ(::symlink("made.bin", In("image.bin").c_str()), 0); },
         [&] {
             EXPECT_EQ(ReadFile(In("made.bin")), kCounting);
             EXPECT_EQ(Names(), (std::set<std::string>{"image.bin", "made.bin"}));
         }},
        {"a file with another hard link: both names show the new image",
         [&] {
             WriteFile(In("image.bin"), {1, 2, 3});
             ASSERT_EQ(::link(In("image.bin").c_str(), In("other.bin").c_str()), 0);
         },
         [&] {
             EXPECT_EQ(ReadFile(In("other.bin")), kCounting);
             ASSERT_EQ(::stat(In("image.bin").c_str(), &st), 0);
             EXPECT_EQ(st.st_nlink, 2u);
         }},
        {"a file of mode 640, and as root of another owner and group",
         [&] {
             WriteFile(In("image.bin"), {1, 2, 3});
             if (root) {
                 ASSERT_EQ(::chown(In("image.bin").c_str(), 65534, 65534), 0);
             }
             ASSERT_EQ(::chmod(In("image.bin").c_str(), 0640), 0);
         },
         [&] {
             ASSERT_EQ(::stat(In("image.bin").c_str(), &st), 0);
             if (root) {
                 EXPECT_EQ(st.st_uid, 65534u);
                 EXPECT_EQ(st.st_gid, 65534u);
             }
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         }},
        {"a leftover of an earlier save under the name saves once used, with our PID",
         [&] {
             WriteFile(In("image.bin"), {1, 2, 3});
             WriteFile(In("image.bin.new-" + std::to_string(::getpid())), {9});
         },
         [&] {
             EXPECT_EQ(Names(), (std::set<std::string>{"image.bin", "image.bin.new-" + std::to_string(::getpid())}));
         }},
        {"no file: one is created, and nothing else", [] {}, [&] { EXPECT_EQ(Names(), std::set<std::string>{"image.bin"}); }},
    };
    for (const Case& c : cases) {
        c.make();
        const std::string image = In("image.bin");
        EXPECT_EQ(FailureOf([&] {
                      app::LoadEepromImage(image, true);
                      app::SaveEepromImage(image, Counting());
                  }),
                  "no failure")
            << c.what;
        EXPECT_EQ(ReadFile(image), kCounting) << c.what;
        SCOPED_TRACE(c.what);
        c.check();
        std::filesystem::remove_all(dir_);
        ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
    }
}

// Refused when the run starts, before it writes anything: files that are
// no image (not waited on, not opened), and a save that cannot be made.
TEST_F(EepromImageTest, WhatCannotBeAnImageOrCannotBeSavedIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(In("locked").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string path;
        bool forSaving;
        std::string error;  // after "simulated EEPROM: PATH: "
        bool asNobody = false;
    };
    const Case cases[] = {
        {"a FIFO", In("fifo"), false, "not a regular file"},
        {"a FIFO, to be saved", In("fifo"), true, "not a regular file"},
        {"a device", "/dev/null", false, "not a regular file"},
        {"a directory", dir_, false, "Is a directory"},
        {"a directory that is not there", In("gone/image.bin"), true,
         "cannot be saved in " + In("gone") + ": No such file or directory"},
        {"a directory the user may not write", In("locked/image.bin"), true,
         "cannot be saved in " + In("locked") + ": Permission denied", true},
    };
    for (const Case& c : cases) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(5);  // a load that waits fails the case, not the run
            // Root may write anywhere: the case is run by nobody then.
            if (c.asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            const std::string got = FailureOf([&] { app::LoadEepromImage(c.path, c.forSaving); });
            const std::string want = "simulated EEPROM: " + c.path + ": " + c.error;
            if (got == want) ::_exit(0);
            std::fprintf(stderr, "%s: got '%s'\n", c.what, got.c_str());
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.what << (WIFSIGNALED(status) ? ": the load waited" : ": another error (above)");
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"fifo", "locked"})) << "a check created a file";
}

}  // namespace
