// SPDX-License-Identifier: MIT
// The tty backend: the three UART registers the tools use, carried out with
// the modem-control ioctls of a Linux serial device (a built-in port or a
// USB adapter).
//
//   modem control (+4) write  -> one TIOCMSET with DTR and RTS together
//   line control  (+3) write  -> TIOCSBRK (0x40) or TIOCCBRK (0x00)
//   modem status  (+6) read   -> TIOCMGET, CTS/DSR/RI/DCD as the UART's bits
//
// A write that would set the lines to what they already are sends nothing:
// on a USB adapter every ioctl is a round trip, and a bus transaction has
// many such writes. The bus pacing counts only real edges, so skipping them
// shortens no phase.
//
// The device is kept as serial programs expect: a UUCP lock file before it
// is opened (opening raises DTR and RTS, which must not happen under another
// program), then flock and TIOCEXCL on the open device, all given back at
// the end.
//
// Any other register access is a fault in the caller, never hardware.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "platform/serial/backends.h"
#include "platform/serial/port_io.h"
#include "platform/serial/uucp_lock.h"
#include "base/program_end.h"

namespace platform {
namespace {

// A busy adapter (EAGAIN) is asked again this often, this long apart.
constexpr int kBusyTries = 10;
constexpr long kBusyWaitNs = 1000000;

// The reason as the user needs it: the system's words, and what they
// usually mean for a serial port.
std::string Reason(int err, const char* hint) {
    std::string reason = std::strerror(err);
    if (hint != nullptr) return reason + " (" + hint + ")";
    switch (err) {
        case EACCES:
        case EPERM:
            return reason + " (add your user to the dialout group)";
        case EBUSY:
            return reason + " (the port is in use by another program)";
        case EIO:
        case ENXIO:
        case ENODEV:
            return reason + " (is the adapter unplugged?)";
        case EAGAIN:
            return reason + " (the adapter stayed busy)";
        default:
            return reason;
    }
}

// What a driver without the request answers.
bool Unsupported(int err) { return err == ENOTTY || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// One modem-line ioctl: a signal that cuts it short is no failure, and a
// busy adapter gets a few more chances.
template <class... Arg>
int LineIoctl(int fd, unsigned long request, Arg... arg) {
    for (int busy = 0;;) {
        if (::ioctl(fd, request, arg...) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || ++busy == kBusyTries) return -1;
        const timespec wait{0, kBusyWaitNs};
        ::nanosleep(&wait, nullptr);
    }
}

class TtyPort final : public PortIo {
public:
    explicit TtyPort(std::string deviceOverride) : override_(std::move(deviceOverride)) {}

    ~TtyPort() override {
        // HUPCL is off, so closing leaves DTR and RTS where the tool left them.
        for (const auto& [path, fd] : fds_) {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
    }

    void out(uint16_t address, uint8_t value) override {
        const uint16_t offset = RegisterOffset(address);
        if (offset == kModemControl) {
            if (value & ~(kMcrDtr | kMcrRts))
                Misuse(address, "modem control value " + Hex(value) + " has bits beyond DTR and RTS");
            const Device& dev = Open(address);
            Set& set = set_[dev.fd];
            if (set.modemControl == value) return;
            set.modemControl.reset();  // a refused call may have moved a line: unknown until one succeeds
            // One call carries both lines: they change together, as on the UART.
            int bits = ((value & kMcrDtr) ? TIOCM_DTR : 0) | ((value & kMcrRts) ? TIOCM_RTS : 0);
            if (LineIoctl(dev.fd, TIOCMSET, &bits) != 0) Fail(dev, "cannot set DTR/RTS", errno);
            set.modemControl = value;
        } else if (offset == kLineControl) {
            if (value != kLcrBreak && value != 0)
                Misuse(address, "line control value " + Hex(value) + " is neither break on nor off");
            const Device& dev = Open(address);
            Set& set = set_[dev.fd];
            if (set.lineControl == value) return;
            set.lineControl.reset();
            if (value == kLcrBreak) {
                if (LineIoctl(dev.fd, TIOCSBRK) != 0) {
                    const int err = errno;
                    // An adapter without break control left TXD at mark.
                    if (Unsupported(err)) set.lineControl = 0;
                    Fail(dev, "cannot set break (TXD to space)", err,
                         Unsupported(err) ? "the adapter cannot hold a break" : nullptr);
                }
            } else if (LineIoctl(dev.fd, TIOCCBRK) != 0) {
                const int err = errno;
                // An adapter that has no break control cannot hold TXD at
                // space: it is at mark already, which is all that was asked.
                if (!Unsupported(err)) Fail(dev, "cannot clear break (TXD to mark)", err);
            }
            set.lineControl = value;
        } else {
            Misuse(address, "register write outside line and modem control");
        }
    }

    // Nothing is held back; the descriptors close with the port, and with
    // HUPCL off the lines stay where the tool left them.
    void idle() override {}
    void close() override {}
    void open(uint16_t address) override { Open(address); }

    uint8_t in(uint16_t address) override {
        if (RegisterOffset(address) != kModemStatus) Misuse(address, "register read outside modem status");
        const Device& dev = Open(address);
        int bits = 0;
        if (LineIoctl(dev.fd, TIOCMGET, &bits) != 0) Fail(dev, "cannot read CTS", errno);
        // The delta bits 0..3 have no tty equivalent and read as 0.
        return static_cast<uint8_t>(((bits & TIOCM_CTS) ? kMsrCts : 0) | ((bits & TIOCM_DSR) ? kMsrDsr : 0) |
                                    ((bits & TIOCM_RNG) ? kMsrRi : 0) | ((bits & TIOCM_CAR) ? kMsrDcd : 0));
    }

private:
    struct Device {
        std::string where;  // the device as the user knows it, for messages
        std::string path;
        int fd;
    };

    [[noreturn]] static void Misuse(uint16_t address, const std::string& what) {
        throw PortFailure("tty port: " + what + " (address " + Hex(address) + ")");
    }

    [[noreturn]] static void Fail(const Device& dev, const std::string& action, int err,
                                  const char* hint = nullptr) {
        throw PortFailure(dev.where, action + ": " + Reason(err, hint), err, dev.path);
    }

    [[noreturn]] static void NotSerial(const Device& dev, const char* why) {
        throw PortFailure(dev.where + " is not a serial port: " + why);
    }

    // Takes the opened device for this run, unless another program holds
    // it: locked, in exclusive mode, and set up.
    static void Claim(const Device& dev) {
        termios settings{};  // only to learn that it is a tty
        if (::tcgetattr(dev.fd, &settings) != 0) {
            const int err = errno;
            if (Unsupported(err)) NotSerial(dev, "it is not a terminal device");
            Fail(dev, "cannot set up the line", err);
        }
        // Root may open a tty that another program holds with TIOCEXCL.
        int exclusive = 0;
        if (::ioctl(dev.fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
            throw PortFailure(dev.where, "the port is in use by another program", EBUSY, dev.path);
        if (::flock(dev.fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) throw PortFailure(dev.where, "the port is in use by another program", EBUSY, dev.path);
            Fail(dev, "cannot lock", err);
        }
        // No other open while we have it (a driver that does not know the
        // mode leaves the flock and the lock file to keep the port ours).
        if (::ioctl(dev.fd, TIOCEXCL) != 0 && !Unsupported(errno))
            Fail(dev, "cannot take the port exclusively", errno);
        try {
            SetUp(dev);
        } catch (...) {
            ::ioctl(dev.fd, TIOCNXCL);  // ours to give back; the descriptor closes next
            throw;
        }
    }

    // The exclusively taken device made ours to drive.
    static void SetUp(const Device& dev) {
        // A pty or a console is a tty without modem lines: said now, before
        // the run goes ahead and before any setting of it is changed.
        int bits = 0;
        if (LineIoctl(dev.fd, TIOCMGET, &bits) != 0) {
            const int err = errno;
            if (Unsupported(err)) NotSerial(dev, "it has no modem-control lines");
            Fail(dev, "cannot read the modem lines", err);
        }
        // CLOCAL: no carrier needed. No CRTSCTS: with hardware flow control
        // the driver owns RTS and ignores us. No HUPCL: closing must not drop
        // DTR and RTS, so a failed run leaves the lines as they were.
        termios settings{};
        if (::tcgetattr(dev.fd, &settings) != 0) Fail(dev, "cannot set up the line", errno);
        settings.c_cflag |= CLOCAL;
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
        if (::tcsetattr(dev.fd, TCSANOW, &settings) != 0) Fail(dev, "cannot set up the line", errno);
        // tcsetattr succeeds when any part of the change took: check that all did.
        if (::tcgetattr(dev.fd, &settings) != 0) Fail(dev, "cannot set up the line", errno);
        if ((settings.c_cflag & (CLOCAL | CRTSCTS | HUPCL)) != CLOCAL)
            throw PortFailure(dev.where + ": the driver keeps hardware flow control or hang-up on close on");
    }

    // The device of the COM port at this address, opened at its first use.
    // Every bit of a transaction comes through here, so a port once opened
    // is found by its COM number alone.
    const Device& Open(uint16_t address) {
        const int com = ComNumber(PortBaseOf(address));
        if (com == 0) Misuse(address, "no COM port at this address");
        std::optional<Device>& opened = byCom_[static_cast<size_t>(com)];
        if (!opened) opened = OpenDevice(com);
        return *opened;
    }

    Device OpenDevice(int com) {
        // With --device the COM number means nothing to the user: the device alone names the port.
        Device dev{override_, override_, -1};
        if (override_.empty()) {
            dev.path = "/dev/ttyS" + std::to_string(com - 1);
            dev.where = "COM" + std::to_string(com) + " (" + dev.path + ")";
        }
        // One descriptor per device: with --device every COM port is the same device.
        if (auto known = fds_.find(dev.path); known != fds_.end()) {
            dev.fd = known->second;
            return dev;
        }

        UucpLock lock;
        if (const std::string refusal = lock.take(dev.path, UucpLockDirectory()); !refusal.empty())
            throw PortFailure(dev.where + ": " + refusal);
        // Opening a tty raises DTR and RTS by itself. Both high is the idle
        // bus, so the expander sees nothing; the tool's line reset follows.
        dev.fd = ::open(dev.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (dev.fd < 0) Fail(dev, "cannot open", errno);
        try {
            Claim(dev);
        } catch (...) {
            ::close(dev.fd);
            throw;
        }
        fds_.emplace(dev.path, dev.fd);
        locks_.push_back(std::move(lock));
        return dev;
    }

    // What this run last set on a device: unknown until the first call
    // succeeds (opening the device raises DTR and RTS by itself).
    struct Set {
        std::optional<uint8_t> modemControl;
        std::optional<uint8_t> lineControl;
    };

    std::string override_;
    std::vector<UucpLock> locks_;  // destroyed after the descriptors close
    std::map<std::string, int> fds_;
    std::map<int, Set> set_;  // by descriptor
    std::array<std::optional<Device>, 5> byCom_;  // indexed by COM number
};

}  // namespace

std::unique_ptr<PortIo> MakeTtyPort(const std::string& deviceOverride) {
    return std::make_unique<TtyPort>(deviceOverride);
}

}  // namespace platform
