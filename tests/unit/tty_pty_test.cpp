// SPDX-License-Identifier: MIT
// The tty backend on a real pty: a tty without modem-control lines, which is
// named as no serial port and left as it was (settings, locks).
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/program_end.h"
#include "platform/serial/backends.h"

namespace {

TEST(TtyOnAPty, IsNamedAsNoSerialPortAndLeftAsItWas) {
    // Lock files go to a directory of this test's own, never the machine's.
    std::string lockDir = testing::TempDir() + "pty-locks.XXXXXX";
    ASSERT_NE(::mkdtemp(lockDir.data()), nullptr);
    ::setenv("PCFBENCH_LOCK_DIR", lockDir.c_str(), 1);
    int master = -1, slave = -1;
    char name[64] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);

    std::string failure = "no failure";
    try {
        platform::MakeTtyPort(name)->out(0x3FC, 0x00);
    } catch (const platform::PortFailure& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, std::string(name) + " is not a serial port: it has no modem-control lines");

    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "the pty's settings were changed";
    int exclusive = -1;
    ASSERT_EQ(::ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the pty was left in exclusive mode";
    EXPECT_TRUE(std::filesystem::is_empty(lockDir)) << "a lock file was left behind";

    ::close(master);
    ::close(slave);
    ::unsetenv("PCFBENCH_LOCK_DIR");
    std::filesystem::remove_all(lockDir);
}

}  // namespace
