// SPDX-License-Identifier: MIT
// The tty backend on an emulated serial device: which ioctls each register
// access becomes, the line settings it takes, and the failures it reports.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial/backends.h"
#include "platform/serial/port_io.h"
#include "platform/program_end.h"
#include "tests/umockdev/emulated_tty_test.h"

namespace {

using platform::PortFailure;
using platform::PortIo;
using Calls = std::vector<std::string>;

class TtyPortTest : public tty_test::EmulatedTtyTest {
protected:
    std::unique_ptr<PortIo> Port() { return platform::MakeTtyPort(tty().path()); }

    // Whether another program could take the device now.
    bool Free() {
        const int fd = ::open(tty().path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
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
        EXPECT_EQ(tty().calls(), c.expected) << c.what;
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
        ASSERT_EQ(calls.size(), 3u) << c.call;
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
        EXPECT_EQ(tty().calls(), (Calls{"TIOCMSET DTR|RTS", "TIOCMSET -"}));
    }
    EXPECT_TRUE(Free()) << "the device stays locked after the port is gone";
}

TEST_F(TtyPortTest, RefusedIoctlNamesComPortDeviceAndReason) {
    struct Case {
        unsigned long request;
        int err;
        std::function<void(PortIo&)> access;
        std::string message;  // after "COMn (device): "
    };
    const Case cases[] = {
        {TIOCMSET, EIO, [](PortIo& p) { p.out(0x3FC, 0x03); },
         "COM1 (%): cannot set DTR/RTS: Input/output error (is the adapter unplugged?)"},
        {TIOCSBRK, EINVAL, [](PortIo& p) { p.out(0x2FB, 0x40); },
         "COM2 (%): cannot set break (TXD to space): Invalid argument (the adapter cannot hold a break)"},
        {TIOCCBRK, ENODEV, [](PortIo& p) { p.out(0x3EB, 0x00); },
         "COM3 (%): cannot clear break (TXD to mark): No such device (is the adapter unplugged?)"},
        {TIOCMGET, ENXIO, [](PortIo& p) { p.in(0x2EE); },
         "COM4 (%): cannot read CTS: No such device or address (is the adapter unplugged?)"},
    };
    for (const Case& c : cases) {
        tty().failRequest(c.request, c.err);
        std::string expected = c.message;
        expected.replace(expected.find('%'), 1, tty().path());
        EXPECT_EQ(FailureOf([&] { c.access(*Port()); }), expected);
        tty().failRequest(c.request, 0);
    }
}

TEST_F(TtyPortTest, DeviceThatCannotBeTakenIsReportedBeforeAnyLineChanges) {
    // Held by another program.
    const int other = ::open(tty().path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(FailureOf([&] { Port()->out(0x3FC, 0x00); }),
              "COM1 (" + tty().path() + "): the port is in use by another program");
    ::close(other);

    // Held by a second tool of ours.
    auto first = Port();
    first->out(0x3FC, 0x03);
    EXPECT_EQ(FailureOf([&] { Port()->out(0x2FC, 0x00); }),
              "COM2 (" + tty().path() + "): the port is in use by another program");
    EXPECT_EQ(tty().calls(), Calls{"TIOCMSET DTR|RTS"}) << "the refused tool touched the lines";

    EXPECT_EQ(FailureOf([] { platform::MakeTtyPort("/dev/ttyMOCK9")->out(0x3FC, 0x00); }),
              "COM1 (/dev/ttyMOCK9): cannot open: No such file or directory");

    char notTty[] = "/tmp/tty-port-test-XXXXXX";
    const int file = ::mkstemp(notTty);
    ASSERT_GE(file, 0);
    EXPECT_EQ(FailureOf([&] { platform::MakeTtyPort(notTty)->in(0x3FE); }),
              std::string("COM1 (") + notTty +
                  "): cannot set up the line: Inappropriate ioctl for device (not a serial port)");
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
