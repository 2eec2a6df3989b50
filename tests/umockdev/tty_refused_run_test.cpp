// SPDX-License-Identifier: MIT
// A run refused at its port, by the built tools on an emulated serial
// device: it ends before any line moves, with one line naming the device
// and the reason, and leaves its trace file byte for byte as it was (the
// live trace of the program that holds the port, say).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "tests/umockdev/emulated_tty_test.h"

#if defined(PCFCTL_PATH) && defined(PCFBUS_PATH)

namespace {

using tty_test::EmulatedTty;
using Calls = std::vector<std::string>;

class TtyRefusedRunTest : public tty_test::EmulatedTtyTest {};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST_F(TtyRefusedRunTest, LeavesTheTraceAsItWasAndTheLinesAlone) {
    // A process that stays alive, to hold a lock file.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string device = tty().path();
    const std::string lockFile = tty().lockDirectory() + "/LCK..ttyMOCK0";
    int held = -1;
    auto openHeld = [&] {
        held = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(held, 0);
    };
    struct Case {
        const char* what;
        const char* tool;
        std::vector<platform::Exchange> keys;
        std::function<void()> hold;
        int status;
        std::string err;  // after "TOOL: "
    };
    const Case cases[] = {
        {"pcfbus, the port held by another program", PCFBUS_PATH, {},
         [&] {
             openHeld();
             ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
         },
         1, device + ": the port is in use by another program"},
        {"pcfbus, the port opened exclusively by another program", PCFBUS_PATH, {},
         [&] {
             openHeld();
             ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);
         },
         1, device + ": the port is in use by another program"},
        {"pcfbus, a UUCP lock file of a live process", PCFBUS_PATH, {},
         [&] {
             char text[16];
             std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
             std::ofstream(lockFile) << text;
         },
         1, device + ": port in use by PID " + std::to_string(holder) + " (lock file " + lockFile + ")"},
        {"pcfbus, a FIFO in place of the lock file", PCFBUS_PATH, {},
         [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0); },
         1, device + ": port in use (lock file " + lockFile + " is not a regular file)"},
        {"pcfbus, an empty lock file just created", PCFBUS_PATH, {}, [&] { std::ofstream{lockFile}; },
         1, device + ": port in use (lock file " + lockFile + " holds no PID; it counts as stale once 60 s old)"},
        {"pcfbus, a device without modem lines", PCFBUS_PATH, {}, [&] { tty().failRequest(TIOCMGET, ENOTTY); }, 1,
         device + " is not a serial port: it has no modem-control lines"},
        {"pcfctl, the port held by another program", PCFCTL_PATH, {{"ZVOL", "2"}},
         [&] {
             openHeld();
             ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
         },
         1, device + ": the port is in use by another program"},
        {"pcfctl, ESC at the port prompt", PCFCTL_PATH, {{"ZVOL", "\x1b"}}, [] {}, 0, ""},
    };
    const std::string trace = testing::TempDir() + "refused_run.vcd";
    const std::string before = "$comment the live trace of the run that holds the port $end\n#0\n";
    for (const Case& c : cases) {
        std::ofstream(trace, std::ios::binary) << before;
        tty().clearCalls();
        c.hold();
        std::vector<std::string> args{"--device=" + device, "--trace=" + trace};
        if (c.tool == std::string(PCFBUS_PATH)) args.insert(args.end(), {"write", "0x55", "read"});
        const platform::ToolRun run = platform::RunInPty(c.tool, args, c.keys);
        if (held >= 0) {
            ::ioctl(held, TIOCNXCL);  // as the holder's last close would
            ::close(std::exchange(held, -1));
        }
        std::remove(lockFile.c_str());
        tty().failRequest(TIOCMGET, 0);

        const std::string name = c.tool == std::string(PCFBUS_PATH) ? "pcfbus" : "pcfctl";
        EXPECT_EQ(run.status, c.status) << c.what << "\nscreen:\n" << run.screen << "\nstderr:\n" << run.err;
        EXPECT_EQ(run.err, c.err.empty() ? "" : name + ": " + c.err + "\n") << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(FileText(trace), before) << c.what << ": the trace file was touched";
        const Calls calls = tty().calls();
        EXPECT_TRUE(calls.empty() || calls == Calls{"TIOCMGET failed"}) << c.what << ": a line was set";
    }
    std::remove(trace.c_str());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

}  // namespace

#endif
