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
// Any other register access is a fault in the caller, never hardware.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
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

#include "platform/hex.h"
#include "platform/serial/backends.h"
#include "platform/serial/port_io.h"
#include "platform/program_end.h"

namespace platform {
namespace {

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
        default:
            return reason;
    }
}

class TtyPort final : public PortIo {
public:
    explicit TtyPort(std::string deviceOverride) : override_(std::move(deviceOverride)) {}

    ~TtyPort() override {
        // HUPCL is off, so closing leaves DTR and RTS where the tool left them.
        for (const auto& [path, fd] : fds_) ::close(fd);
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
            if (::ioctl(dev.fd, TIOCMSET, &bits) != 0) Fail(dev, "cannot set DTR/RTS", errno);
            set.modemControl = value;
        } else if (offset == kLineControl) {
            if (value != kLcrBreak && value != 0)
                Misuse(address, "line control value " + Hex(value) + " is neither break on nor off");
            const Device& dev = Open(address);
            Set& set = set_[dev.fd];
            if (set.lineControl == value) return;
            set.lineControl.reset();
            if (value == kLcrBreak) {
                if (::ioctl(dev.fd, TIOCSBRK) != 0) {
                    const int err = errno;
                    Fail(dev, "cannot set break (TXD to space)", err, BreakHint(err));
                }
            } else if (::ioctl(dev.fd, TIOCCBRK) != 0) {
                const int err = errno;
                Fail(dev, "cannot clear break (TXD to mark)", err, BreakHint(err));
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

    uint8_t in(uint16_t address) override {
        if (RegisterOffset(address) != kModemStatus) Misuse(address, "register read outside modem status");
        const Device& dev = Open(address);
        int bits = 0;
        if (::ioctl(dev.fd, TIOCMGET, &bits) != 0) Fail(dev, "cannot read CTS", errno);
        // The delta bits 0..3 have no tty equivalent and read as 0.
        return static_cast<uint8_t>(((bits & TIOCM_CTS) ? kMsrCts : 0) | ((bits & TIOCM_DSR) ? kMsrDsr : 0) |
                                    ((bits & TIOCM_RNG) ? kMsrRi : 0) | ((bits & TIOCM_CAR) ? kMsrDcd : 0));
    }

private:
    struct Device {
        int com;
        std::string path;
        int fd;
    };

    [[noreturn]] static void Misuse(uint16_t address, const std::string& what) {
        throw PortFailure("tty port: " + what + " (address " + Hex(address) + ")");
    }

    static std::string Where(const Device& dev) {
        return "COM" + std::to_string(dev.com) + " (" + dev.path + ")";
    }

    [[noreturn]] static void Fail(const Device& dev, const std::string& action, int err,
                                  const char* hint = nullptr) {
        throw PortFailure(Where(dev) + ": " + action + ": " + Reason(err, hint));
    }

    // Adapters that cannot hold a break refuse it with one of these.
    static const char* BreakHint(int err) {
        return (err == EINVAL || err == ENOTTY || err == EOPNOTSUPP || err == ENOSYS)
                   ? "the adapter cannot hold a break"
                   : nullptr;
    }

    // Takes the opened device for this run: exclusively, and with the line
    // settings under which DTR and RTS are ours.
    static void Claim(const Device& dev) {
        if (::flock(dev.fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) throw PortFailure(Where(dev) + ": the port is in use by another program");
            Fail(dev, "cannot lock", err);
        }
        // CLOCAL: no carrier needed. No CRTSCTS: with hardware flow control
        // the driver owns RTS and ignores us. No HUPCL: closing must not drop
        // DTR and RTS, so a failed run leaves the lines as they were.
        termios settings{};
        if (::tcgetattr(dev.fd, &settings) != 0) {
            const int err = errno;
            Fail(dev, "cannot set up the line", err, err == ENOTTY ? "not a serial port" : nullptr);
        }
        settings.c_cflag |= CLOCAL;
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
        if (::tcsetattr(dev.fd, TCSANOW, &settings) != 0) Fail(dev, "cannot set up the line", errno);
        // tcsetattr succeeds when any part of the change took: check that all did.
        if (::tcgetattr(dev.fd, &settings) != 0) Fail(dev, "cannot set up the line", errno);
        if ((settings.c_cflag & (CLOCAL | CRTSCTS | HUPCL)) != CLOCAL)
            throw PortFailure(Where(dev) + ": the driver keeps hardware flow control or hang-up on close on");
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
        Device dev{com, override_.empty() ? "/dev/ttyS" + std::to_string(com - 1) : override_, -1};
        // One descriptor per device: with --device every COM port is the same device.
        if (auto known = fds_.find(dev.path); known != fds_.end()) {
            dev.fd = known->second;
            return dev;
        }

        // Opening a tty raises DTR and RTS by itself. Both high is the idle
        // bus, so the expander sees nothing; the tool's line reset follows.
        dev.fd = ::open(dev.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (dev.fd < 0) Fail(dev, "cannot open", errno);
        try {
            Claim(dev);
        } catch (...) {
            ::close(dev.fd);
            throw;
        }
        fds_.emplace(dev.path, dev.fd);
        return dev;
    }

    // What this run last set on a device: unknown until the first call
    // succeeds (opening the device raises DTR and RTS by itself).
    struct Set {
        std::optional<uint8_t> modemControl;
        std::optional<uint8_t> lineControl;
    };

    std::string override_;
    std::map<std::string, int> fds_;
    std::map<int, Set> set_;  // by descriptor
    std::array<std::optional<Device>, 5> byCom_;  // indexed by COM number
};

}  // namespace

std::unique_ptr<PortIo> MakeTtyPort(const std::string& deviceOverride) {
    return std::make_unique<TtyPort>(deviceOverride);
}

}  // namespace platform
