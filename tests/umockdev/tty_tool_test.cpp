// The built tools on an emulated serial device, each in a pty of its own: a
// port linetest cannot use ends it with exit status 1 and one line naming
// the device, the COM port and the reason; pcfctl drives the simulated
// fixture through the whole port stack of the real program.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/port_io.h"
#include "platform/sim_fixture.h"
#include "tests/umockdev/emulated_tty.h"

#if defined(LINETEST_PATH) && defined(PCFCTL_PATH)

namespace {

using tty_test::EmulatedTty;
using Calls = std::vector<std::string>;

struct Exchange {
    std::string waitFor;  // on the tool's screen
    std::string keys;     // then typed
};

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not end in time
    std::string screen, out, err;
};

// Runs the tool in a fresh 80x25 pty with standard output and standard error
// on pipes, plays the exchanges and waits for its end. The emulated device
// reaches it through the inherited umockdev environment.
ToolRun RunTool(std::string tool, const std::vector<std::string>& args, const std::vector<Exchange>& script) {
    ToolRun run;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return run;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::setenv("TERM", "xterm", 1);
        std::vector<char*> argv;
        argv.push_back(tool.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) return run;

    size_t next = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd fds[3] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[3] = {&run.screen, &run.out, &run.err};
    while (std::chrono::steady_clock::now() < deadline) {
        if (next < script.size() && run.screen.find(script[next].waitFor) != std::string::npos) {
            run.screen.clear();  // the next wait looks at what comes after these keys
            (void)!::write(master, script[next].keys.data(), script[next].keys.size());
            ++next;
        }
        int status = 0;
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (::poll(fds, 3, 50) < 0 && errno != EINTR) break;
        bool open = false;
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0) continue;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
            }
            open = true;
        }
        if (ended && !open) break;
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return run;
}

class TtyToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = tty_test::SkipReason()) GTEST_SKIP() << *why;
        tty_.emplace();
    }
    std::optional<EmulatedTty> tty_;
};

TEST_F(TtyToolTest, RefusedBreakEndsTheToolWithStatusOneAndTheReason) {
    tty_->failRequest(TIOCSBRK, EINVAL);
    const ToolRun run = RunTool(LINETEST_PATH, {"--device=" + tty_->path()}, {{"ZVOL", "1"}, {"YPNUTI VYSTUPU", "z"}});
    EXPECT_EQ(run.status, 1) << "screen:\n" << run.screen << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.err, "linetest: COM1 (" + tty_->path() +
                           "): cannot set break (TXD to space): Invalid argument (the adapter cannot hold a break)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(tty_->calls(), (Calls{"TIOCMSET -", "TIOCCBRK", "TIOCMSET DTR|RTS", "TIOCSBRK failed"}));
}

TEST_F(TtyToolTest, PortHeldByAnotherProgramEndsTheToolBeforeAnyLineChanges) {
    const int other = ::open(tty_->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const ToolRun run = RunTool(LINETEST_PATH, {"--device=" + tty_->path()}, {{"ZVOL", "3"}});
    ::close(other);
    EXPECT_EQ(run.status, 1) << "screen:\n" << run.screen << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.err, "linetest: COM3 (" + tty_->path() + "): the port is in use by another program\n");
    EXPECT_EQ(tty_->calls(), Calls{});
}

TEST_F(TtyToolTest, PcfctlWritesAndReadsTheFixtureThroughThePortStack) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty_->driveFixture(sim, 0x2F8);
    const ToolRun run = RunTool(PCFCTL_PATH, {"--device=" + tty_->path()},
                                {{"ZVOL", "2"}, {"bajt", "170\r"}, {"bajt", "0\r"}});
    EXPECT_EQ(run.status, 0) << "screen:\n" << run.screen << "\nstderr:\n" << run.err;
    const Calls events = {"START", "ADDR 0x40 ACK", "WRITE 0xAA ACK", "STOP", "START", "ADDR 0x41 ACK",
                          "READ 0x0A NACK", "STOP", "START", "ADDR 0x40 ACK", "WRITE 0x00 ACK", "STOP",
                          "START", "ADDR 0x41 ACK", "READ 0x00 NACK", "STOP"};
    EXPECT_EQ(sim.events(), events);
    EXPECT_FALSE(sim.dtr() || sim.rts() || sim.txdSpace()) << "pcfctl ends with the lines off";
    const Calls calls = tty_->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ((Calls{calls.end() - 2, calls.end()}), (Calls{"TIOCMSET -", "TIOCCBRK"}));
}

}  // namespace

#endif
