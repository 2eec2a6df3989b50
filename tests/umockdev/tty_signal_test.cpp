// SPDX-License-Identifier: MIT
// A signal during a long call on a slow adapter: pcfbus reading 3000 bytes
// over an emulated device whose every ioctl takes a USB round trip (the
// whole transfer would take half a minute) ends within a second of
// SIGTERM, SIGINT or SIGHUP, as 128 + the signal, with the bus ended by a
// STOP, the lines not switched off after it, nothing printed and the trace
// completed. The time from SIGTERM to the exit is printed. watch, whose
// reads on such an adapter take most of its time, ends on SIGTERM during
// one as it ends in its wait: with 0.
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "sim/sim_fixture.h"
#include "tests/umockdev/emulated_tty_test.h"

extern char** environ;

#if defined(PCFBUS_PATH)

namespace {

using Calls = std::vector<std::string>;

// Every modem-control ioctl of the device takes this long: a USB adapter's round trip.
constexpr unsigned kCallDelayUs = 300;

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The line settings the device got after the first `from` calls.
Calls LineSettingsFrom(const Calls& calls, size_t from) {
    Calls set;
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind("TIOCMSET", 0) == 0) set.push_back(calls[i]);
    return set;
}

class TtySignalTest : public tty_test::EmulatedTtyTest {
protected:
    // Starts pcfbus with args, standard output and error to files.
    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PCFBUS_PATH, "--device=" + tty().path()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, PCFBUS_PATH, &files, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        return failed == 0 ? pid : -1;
    }
    // The exit status once it has ended, within limitNs; -1 (and killed) when it does not.
    static int WaitFor(pid_t pid, uint64_t limitNs) {
        const uint64_t deadline = platform::MonotonicNanos() + limitNs;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (platform::MonotonicNanos() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            ::usleep(1000);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void TearDown() override {
        for (const std::string& file : {out_, err_, trace_}) std::remove(file.c_str());
    }
    // A test's own: ctest runs the tests side by side.
    const std::string name_ = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string out_ = name_ + ".out";
    const std::string err_ = name_ + ".err";
    const std::string trace_ = name_ + ".vcd";
};

TEST_F(TtySignalTest, ASignalEndsALongTransferWithinASecondWithTheBusEndedByAStop) {
    struct Case {
        int sig;
        int status;
    };
    for (const Case& c : {Case{SIGTERM, 143}, Case{SIGINT, 130}, Case{SIGHUP, 129}}) {
        const std::string what = std::string("SIG") + sigabbrev_np(c.sig);
        platform::SimFixture sim(platform::SimFixture::Config{});
        tty().driveFixture(sim, 0x3F8);
        tty().setCallDelayUs(kCallDelayUs);
        tty().clearCalls();
        const pid_t pid = Start({"--settle=0", "--trace=" + trace_, "transfer", "w1@0x20", "0xff", "r3000"});
        ASSERT_GT(pid, 0) << what;
        // Well into the read: past its address byte and a few dozen data bytes.
        const uint64_t runningBy = platform::MonotonicNanos() + 30'000'000'000u;
        while (tty().calls().size() < 1500 && platform::MonotonicNanos() < runningBy) ::usleep(2000);
        const size_t before = tty().calls().size();
        ASSERT_GE(before, 1500u) << what << ": the transfer never got going";
        const uint64_t sent = platform::MonotonicNanos();
        ::kill(pid, c.sig);
        const int status = WaitFor(pid, 10'000'000'000u);
        const uint64_t tookMs = (platform::MonotonicNanos() - sent) / 1'000'000;
        if (c.sig == SIGTERM) std::cout << "SIGTERM to exit during the transfer: " << tookMs << " ms\n";
        ASSERT_EQ(status, c.status) << what << " (-1: still running 10 s after it); stderr: " << FileText(err_);
        EXPECT_LT(tookMs, 1000u) << what;
        EXPECT_EQ(FileText(out_), "") << what << ": an answer was written";
        EXPECT_EQ(FileText(err_), "") << what;

        const Calls calls = tty().calls();
        EXPECT_LT(calls.size() - before, 100u) << what << ": the transfer ran on after the signal";
        const Calls set = LineSettingsFrom(calls, before);
        ASSERT_GE(set.size(), 2u) << what;
        EXPECT_EQ((Calls{set.end() - 2, set.end()}), (Calls{"TIOCMSET RTS", "TIOCMSET DTR|RTS"}))
            << what << ": the bus was not ended with a STOP, or the lines moved after it";
        EXPECT_TRUE(sim.sda() && sim.scl()) << what << ": the bus is not idle";

        const std::string trace = FileText(trace_);
        const size_t lastLine = trace.rfind('\n', trace.size() - 2);
        EXPECT_EQ(trace.compare(lastLine + 1, 1, "#"), 0) << what << ": the trace was not completed";
    }
}

TEST_F(TtySignalTest, WatchCutShortInAReadEndsAsInItsWait) {
    struct Case {
        int sig;
        int status;
    };
    for (const Case& c : {Case{SIGTERM, 0}, Case{SIGHUP, 129}}) {
        const std::string what = std::string("SIG") + sigabbrev_np(c.sig);
        platform::SimFixture sim(platform::SimFixture::Config{0x5A});
        tty().driveFixture(sim, 0x3F8);
        tty().setCallDelayUs(kCallDelayUs);
        tty().clearCalls();
        // A read every millisecond: one read takes ten.
        const pid_t pid = Start({"--settle=0", "--interval=1", "watch"});
        ASSERT_GT(pid, 0) << what;
        const uint64_t runningBy = platform::MonotonicNanos() + 30'000'000'000u;
        while (tty().calls().size() < 300 && platform::MonotonicNanos() < runningBy) ::usleep(2000);
        const size_t before = tty().calls().size();
        ::kill(pid, c.sig);
        ASSERT_EQ(WaitFor(pid, 10'000'000'000u), c.status) << what << "; stderr: " << FileText(err_);
        EXPECT_EQ(FileText(out_), "0x5a\n") << what;
        EXPECT_EQ(FileText(err_), "") << what;
        const Calls set = LineSettingsFrom(tty().calls(), before);
        ASSERT_GE(set.size(), 2u) << what;
        // Ended normally the lines go off; else they stay at the STOP that ended the read.
        const Calls end =
            c.status == 0 ? Calls{"TIOCMSET DTR|RTS", "TIOCMSET -"} : Calls{"TIOCMSET RTS", "TIOCMSET DTR|RTS"};
        EXPECT_EQ((Calls{set.end() - 2, set.end()}), end) << what;
    }
}

}  // namespace

#endif
