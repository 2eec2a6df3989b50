// SPDX-License-Identifier: MIT
// The tty backend on an emulated serial device: which ioctls each register
// access becomes, the line settings and locks it takes, and the failures it
// reports.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial/backends.h"
#include "platform/serial/port_io.h"
#include "base/program_end.h"
#include "tests/umockdev/emulated_tty_test.h"

namespace {

using platform::PortFailure;
using platform::PortIo;
using Calls = std::vector<std::string>;

class TtyPortTest : public tty_test::EmulatedTtyTest {
protected:
    std::unique_ptr<PortIo> Port() { return platform::MakeTtyPort(tty().path()); }

    // Whether another program could take the device now: no flock, no
    // exclusive mode, no lock file.
    bool Free() {
        const int fd = ::open(tty().path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free && !tty().exclusive() && !std::filesystem::exists(tty().lockDirectory() + "/LCK..ttyMOCK0");
    }
};

// The message of the PortFailure that run throws, or "no failure".
std::string FailureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const PortFailure& failure) {
        return failure.what();
    }
    return "no failure";
}

struct Write {
    uint16_t address;
    uint8_t value;
};

// Opening the device reads its modem lines once: a tty without them is no serial port.
const std::string kOpened = "TIOCMGET";

TEST_F(TtyPortTest, EachRegisterWriteThatChangesALineIsOneIoctlInOrder) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        Calls expected;
    };
    const Case cases[] = {
        {"LinesOff", {{0x3FC, 0x00}, {0x3FB, 0x00}}, {"TIOCMSET -", "TIOCCBRK"}},
        {"LinesOn", {{0x3FC, 0x03}, {0x3FB, 0x40}}, {"TIOCMSET DTR|RTS", "TIOCSBRK"}},
        {"BusIdle leaves the break alone", {{0x3FC, 0x03}}, {"TIOCMSET DTR|RTS"}},
        // Both lines go in every call, also the one that does not change.
        {"data then clock", {{0x2FC, 0x01}, {0x2FC, 0x03}, {0x2FC, 0x02}}, {"TIOCMSET DTR", "TIOCMSET DTR|RTS", "TIOCMSET RTS"}},
        // What the lines already are costs no round trip to the adapter.
        {"same value twice", {{0x3EC, 0x01}, {0x3EC, 0x01}}, {"TIOCMSET DTR"}},
        {"break twice, then off twice", {{0x3FB, 0x40}, {0x3FB, 0x40}, {0x3FB, 0x00}, {0x3FB, 0x00}},
         {"TIOCSBRK", "TIOCCBRK"}},
        {"lines and break are apart", {{0x3FC, 0x00}, {0x3FB, 0x00}, {0x3FC, 0x00}, {0x3FB, 0x40}},
         {"TIOCMSET -", "TIOCCBRK", "TIOCSBRK"}},
        // With --device every COM port is the one device with one set of lines.
        {"another COM port, same device", {{0x3FC, 0x03}, {0x2FC, 0x03}, {0x2FC, 0x02}}, {"TIOCMSET DTR|RTS", "TIOCMSET RTS"}},
    };
    for (const Case& c : cases) {
        tty().clearCalls();
        auto port = Port();
        for (const Write& w : c.writes) port->out(w.address, w.value);
        Calls expected = c.expected;
        expected.insert(expected.begin(), kOpened);
        EXPECT_EQ(tty().calls(), expected) << c.what;
    }
}

TEST_F(TtyPortTest, AfterARefusedCallTheLastValueSetIsSentAgain) {
    // a is set, b is refused; the refused call may have moved the line, so a
    // written again must reach the device.
    struct Case {
        Write a, b;
        unsigned long refused;
        const char* call;  // a's call
    };
    const Case cases[] = {
        {{0x3FC, 0x03}, {0x3FC, 0x00}, TIOCMSET, "TIOCMSET DTR|RTS"},
        {{0x3FB, 0x40}, {0x3FB, 0x00}, TIOCCBRK, "TIOCSBRK"},
        {{0x3FB, 0x00}, {0x3FB, 0x40}, TIOCSBRK, "TIOCCBRK"},
    };
    for (const Case& c : cases) {
        tty().clearCalls();
        auto port = Port();
        port->out(c.a.address, c.a.value);
        tty().failRequest(c.refused, EIO);
        EXPECT_NE(FailureOf([&] { port->out(c.b.address, c.b.value); }), "no failure") << c.call;
        tty().failRequest(c.refused, 0);
        port->out(c.a.address, c.a.value);
        const Calls calls = tty().calls();
        ASSERT_EQ(calls.size(), 4u) << c.call;
        EXPECT_EQ(calls.back(), c.call);
    }
}

TEST_F(TtyPortTest, ModemStatusReadsTheInputLinesAsUartBits) {
    struct Case {
        int tiocm;
        uint8_t msr;
    };
    const Case cases[] = {
        {0, 0x00},
        {TIOCM_CTS, 0x10},
        {TIOCM_DSR, 0x20},
        {TIOCM_RNG, 0x40},
        {TIOCM_CAR, 0x80},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR, 0xF0},
        // Drivers report the outputs too; they are no part of the status register.
        {TIOCM_DTR | TIOCM_RTS, 0x00},
        {TIOCM_DTR | TIOCM_RTS | TIOCM_CTS, 0x10},
    };
    auto port = Port();
    port->in(0x3FE);
    for (const Case& c : cases) {
        tty().clearCalls();
        tty().setModemStatus(c.tiocm);
        EXPECT_EQ(port->in(0x3FE), c.msr) << "TIOCM bits 0x" << std::hex << c.tiocm;
        EXPECT_EQ(tty().calls(), Calls{"TIOCMGET"});
    }
}

TEST_F(TtyPortTest, FirstAccessTakesTheDeviceWithLinesUnderOurControl) {
    // As a serial port often comes: hardware flow control, hang-up on close,
    // carrier watched.
    termios before = tty().settings();
    before.c_cflag |= CRTSCTS | HUPCL;
    before.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    tty().setSettings(before);

    {
        auto port = Port();
        EXPECT_TRUE(Free()) << "the device is opened before the first register access";
        EXPECT_EQ(tty().settings().c_cflag, before.c_cflag);

        port->out(0x3FC, 0x03);
        EXPECT_FALSE(Free()) << "the device is not locked while in use";
        const tcflag_t expected = (before.c_cflag | CLOCAL) & ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
        EXPECT_EQ(tty().settings().c_cflag, expected) << "only CLOCAL, CRTSCTS and HUPCL change";

        // With --device every COM port is the one device, opened once.
        port->out(0x2FC, 0x00);
        EXPECT_EQ(tty().calls(), (Calls{kOpened, "TIOCMSET DTR|RTS", "TIOCMSET -"}));
    }
    EXPECT_TRUE(Free()) << "the device stays locked after the port is gone";
}

TEST_F(TtyPortTest, RefusedIoctlNamesTheDeviceAndReason) {
    // With --device the COM port means nothing to the user: the device alone is named.
    struct Case {
        unsigned long request;
        int err;
        std::function<void(PortIo&)> access;
        std::string message;  // after "device: "
    };
    const Case cases[] = {
        {TIOCMSET, EIO, [](PortIo& p) { p.out(0x3FC, 0x03); },
         "cannot set DTR/RTS: Input/output error (is the adapter unplugged?)"},
        {TIOCSBRK, EINVAL, [](PortIo& p) { p.out(0x2FB, 0x40); },
         "cannot set break (TXD to space): Invalid argument (the adapter cannot hold a break)"},
        {TIOCCBRK, ENODEV, [](PortIo& p) { p.out(0x3EB, 0x00); },
         "cannot clear break (TXD to mark): No such device (is the adapter unplugged?)"},
        {TIOCMGET, ENXIO, [](PortIo& p) { p.in(0x2EE); },
         "cannot read CTS: No such device or address (is the adapter unplugged?)"},
        {TIOCMSET, EAGAIN, [](PortIo& p) { p.out(0x3FC, 0x01); },
         "cannot set DTR/RTS: Resource temporarily unavailable (the adapter stayed busy)"},
    };
    for (const Case& c : cases) {
        auto port = Port();
        port->in(0x3FE);  // opened, so the failure is the access's own
        tty().failRequest(c.request, c.err);
        EXPECT_EQ(FailureOf([&] { c.access(*port); }), tty().path() + ": " + c.message);
        tty().failRequest(c.request, 0);
    }
}

TEST_F(TtyPortTest, InterruptedOrBusyLineIoctlsAreAskedAgain) {
    struct Case {
        const char* what;
        unsigned long request;
        int err;
        unsigned times;
        Write write;  // a read of modem status where the value is -1
        Calls calls;  // after the opening
    };
    const Case cases[] = {
        {"TIOCMSET cut short by a signal", TIOCMSET, EINTR, 1, {0x3FC, 0x03}, {"TIOCMSET failed", "TIOCMSET DTR|RTS"}},
        {"TIOCMSET on a busy adapter", TIOCMSET, EAGAIN, 3, {0x3FC, 0x00},
         {"TIOCMSET failed", "TIOCMSET failed", "TIOCMSET failed", "TIOCMSET -"}},
        {"TIOCMGET cut short", TIOCMGET, EINTR, 2, {0x3FE, 0}, {"TIOCMGET failed", "TIOCMGET failed", "TIOCMGET"}},
        {"TIOCSBRK cut short", TIOCSBRK, EINTR, 1, {0x3FB, 0x40}, {"TIOCSBRK failed", "TIOCSBRK"}},
        {"TIOCCBRK cut short", TIOCCBRK, EINTR, 1, {0x3FB, 0x00}, {"TIOCCBRK failed", "TIOCCBRK"}},
    };
    for (const Case& c : cases) {
        auto port = Port();
        port->in(0x3FE);
        tty().clearCalls();
        tty().failRequest(c.request, c.err, c.times);
        const std::string failure = FailureOf([&] {
            if ((c.write.address & 7) == 6)
                port->in(c.write.address);
            else
                port->out(c.write.address, c.write.value);
        });
        EXPECT_EQ(failure, "no failure") << c.what;
        EXPECT_EQ(tty().calls(), c.calls) << c.what;
        tty().failRequest(c.request, 0);
    }

    // A busy adapter is asked a bounded number of times, then reported.
    auto port = Port();
    port->in(0x3FE);
    tty().clearCalls();
    tty().failRequest(TIOCMSET, EAGAIN);
    EXPECT_NE(FailureOf([&] { port->out(0x3FC, 0x02); }), "no failure");
    const size_t tries = tty().calls().size();
    EXPECT_GE(tries, 2u);
    EXPECT_LE(tries, 20u);
}

// A process that runs until it is told to stop, to name in a lock file.
class LiveProcess {
public:
    LiveProcess() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LiveProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// The PID of a process that has ended.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return "(none)";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST_F(TtyPortTest, PortInUseIsRefusedBeforeItsLinesMove) {
    LiveProcess other;
    const std::string lockFile = tty().lockDirectory() + "/LCK..ttyMOCK0";
    struct Case {
        const char* what;
        std::function<std::function<void()>()> hold;  // takes the port; the result gives it back
        std::string message;                           // after "device: "
    };
    const Case cases[] = {
        {"flock by another program",
         [&] {
             const int fd = ::open(tty().path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return std::function<void()>([fd] { ::close(fd); });
         },
         "the port is in use by another program"},
        // Root opens a tty in exclusive mode all the same: the mode is asked for.
        {"TIOCEXCL by another program",
         [&] {
             const int fd = ::open(tty().path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             EXPECT_EQ(::ioctl(fd, TIOCEXCL), 0);
             return std::function<void()>([fd] {
                 ::ioctl(fd, TIOCNXCL);
                 ::close(fd);
             });
         },
         "the port is in use by another program"},
        {"a UUCP lock file of a live process",
         [&] {
             std::ofstream(lockFile) << LockText(other.pid());
             return std::function<void()>([&] { std::remove(lockFile.c_str()); });
         },
         "port in use by PID " + std::to_string(other.pid()) + " (lock file " + lockFile + ")"},
        {"a second port of this process",
         [&] {
             auto first = std::make_shared<std::unique_ptr<PortIo>>(Port());
             (*first)->out(0x3FC, 0x03);
             tty().clearCalls();
             return std::function<void()>([first] { first->reset(); });
         },
         "port in use by PID " + std::to_string(::getpid()) + " (lock file " + lockFile + ")"},
    };
    for (const Case& c : cases) {
        tty().clearCalls();
        const auto giveBack = c.hold();
        const std::string lockBefore = ReadFile(lockFile);
        EXPECT_EQ(FailureOf([&] { Port()->out(0x2FC, 0x00); }), tty().path() + ": " + c.message) << c.what;
        EXPECT_EQ(tty().calls(), Calls{}) << c.what << ": the refused port touched the lines";
        EXPECT_EQ(ReadFile(lockFile), lockBefore) << c.what << ": the holder's lock file changed";
        EXPECT_FALSE(Free()) << c.what << ": the holder lost its lock";
        giveBack();
        EXPECT_TRUE(Free()) << c.what << ": given back";
    }
}

TEST_F(TtyPortTest, StaleLockFilesAreTakenOverAndOursIsRemovedAtTheEnd) {
    const std::string lockFile = tty().lockDirectory() + "/LCK..ttyMOCK0";
    struct Case {
        const char* what;
        std::string before;  // "(none)": no lock file
        bool old = false;    // written long ago: one without a PID is stale then
    };
    const Case cases[] = {
        {"no lock file", "(none)"},
        {"the lock of a process that has ended", LockText(DeadPid())},
        {"a lock file that holds no PID, left long ago", "garbage\n", true},
        {"an empty lock file, left long ago", "", true},
    };
    for (const Case& c : cases) {
        if (c.before != "(none)") std::ofstream(lockFile) << c.before;
        if (c.old) {
            const timespec longAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, lockFile.c_str(), longAgo, 0), 0) << c.what;
        }
        {
            auto port = Port();
            EXPECT_EQ(FailureOf([&] { port->out(0x3FC, 0x03); }), "no failure") << c.what;
            EXPECT_EQ(ReadFile(lockFile), LockText(::getpid())) << c.what << ": ours, in the usual format";
            EXPECT_TRUE(tty().exclusive()) << c.what;
        }
        EXPECT_EQ(ReadFile(lockFile), "(none)") << c.what << ": removed at the end";
        EXPECT_TRUE(Free()) << c.what;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tty().lockDirectory())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{}) << "no temporary file is left behind";
}

TEST_F(TtyPortTest, ALockDirectoryThatTakesNoFileLeavesTheOtherLocks) {
    ::setenv("PCFBENCH_LOCK_DIR", "/nonexistent-lock-dir", 1);
    {
        auto port = Port();
        EXPECT_EQ(FailureOf([&] { port->out(0x3FC, 0x03); }), "no failure");
        EXPECT_TRUE(tty().exclusive());
        EXPECT_FALSE(Free());
    }
    ::setenv("PCFBENCH_LOCK_DIR", tty().lockDirectory().c_str(), 1);
    EXPECT_TRUE(Free());
}

// A real pty, which has no modem lines, is in tty_pty_test (outside umockdev).
TEST_F(TtyPortTest, DeviceThatIsNoSerialPortIsNamedAsSuch) {
    char notTty[] = "/tmp/tty-port-test-XXXXXX";
    const int file = ::mkstemp(notTty);
    ASSERT_GE(file, 0);
    struct Case {
        std::string device;
        unsigned long refused;  // the emulated device's refusal; 0: none
        int err;
        std::string message;
    };
    const Case cases[] = {
        {tty().path(), TIOCMGET, ENOTTY, tty().path() + " is not a serial port: it has no modem-control lines"},
        {tty().path(), TIOCMGET, EINVAL, tty().path() + " is not a serial port: it has no modem-control lines"},
        {notTty, 0, 0, std::string(notTty) + " is not a serial port: it is not a terminal device"},
        {"/dev/ttyMOCK9", 0, 0, "/dev/ttyMOCK9: cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        tty().clearCalls();
        if (c.refused != 0) tty().failRequest(c.refused, c.err);
        EXPECT_EQ(FailureOf([&] { platform::MakeTtyPort(c.device)->out(0x3FC, 0x00); }), c.message);
        if (c.refused != 0) tty().failRequest(c.refused, 0);
        EXPECT_EQ(tty().calls(), c.refused != 0 ? Calls{"TIOCMGET failed"} : Calls{}) << c.device << ": a line was set";
        EXPECT_TRUE(Free()) << c.device;
    }
    ::close(file);
    ::unlink(notTty);
}

TEST_F(TtyPortTest, RegistersTheToolsNeverUseAreRefusedWithoutTouchingTheDevice) {
    struct Case {
        const char* what;
        std::function<void(PortIo&)> access;
    };
    const Case cases[] = {
        {"data register", [](PortIo& p) { p.out(0x3F8, 0x55); }},
        {"interrupt enable", [](PortIo& p) { p.out(0x3F9, 0x00); }},
        {"line control 8N1", [](PortIo& p) { p.out(0x3FB, 0x03); }},
        {"divisor latch", [](PortIo& p) { p.out(0x3FB, 0x80); }},
        {"OUT2", [](PortIo& p) { p.out(0x3FC, 0x08); }},
        {"loopback", [](PortIo& p) { p.out(0x3FC, 0x13); }},
        {"line status read", [](PortIo& p) { p.in(0x3FD); }},
        {"modem control read", [](PortIo& p) { p.in(0x3FC); }},
        {"modem status write", [](PortIo& p) { p.out(0x3FE, 0x00); }},
        {"no COM port there", [](PortIo& p) { p.out(0x304, 0x03); }},
    };
    for (const Case& c : cases) {
        auto port = Port();
        const std::string message = FailureOf([&] { c.access(*port); });
        EXPECT_EQ(message.rfind("tty port: ", 0), 0u) << c.what << ": " << message;
        EXPECT_TRUE(Free()) << c.what << ": the device was opened";
    }
    EXPECT_EQ(tty().calls(), Calls{});
}

}  // namespace
