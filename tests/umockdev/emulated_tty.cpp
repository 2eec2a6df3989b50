// SPDX-License-Identifier: MIT
// The emulated serial device: a umockdev tty whose modem-control ioctls are
// answered and recorded here.
#include "tests/umockdev/emulated_tty.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "base/clock.h"
#include "platform/serial/port_io.h"
#include "sim/sim_fixture.h"

namespace tty_test {

std::optional<std::string> SkipReason() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr)
        return "not running under umockdev-wrapper: the emulated serial device needs the umockdev preload";
    return std::nullopt;
}

namespace {

std::string LinesText(int bits) {
    std::string text = (bits & TIOCM_DTR) && (bits & TIOCM_RTS) ? "DTR|RTS"
                       : (bits & TIOCM_DTR)                    ? "DTR"
                       : (bits & TIOCM_RTS)                    ? "RTS"
                                                               : "-";
    // Any other bit (OUT1, OUT2, loop) shows, so a test sees it.
    if (const int other = bits & ~(TIOCM_DTR | TIOCM_RTS); other != 0) {
        char extra[16];
        std::snprintf(extra, sizeof extra, " +0x%X", static_cast<unsigned>(other));
        text += extra;
    }
    return text;
}

// The int argument of TIOCMSET and TIOCMGET, as a local copy that goes back
// to the caller when the call completes.
UMockdevIoctlData* IntArgument(UMockdevIoctlClient* client) {
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
    if (data == nullptr) {
        std::fprintf(stderr, "emulated tty: cannot resolve the ioctl argument: %s\n",
                     error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
    return data;
}

}  // namespace

EmulatedTty::EmulatedTty(const std::string& name) : path_("/dev/" + name) {
    std::string lockDir = (std::filesystem::temp_directory_path() / "emulated-tty-locks.XXXXXX").string();
    if (::mkdtemp(lockDir.data()) == nullptr)
        throw std::runtime_error("cannot make a lock directory: " + std::string(std::strerror(errno)));
    lockDir_ = lockDir;
    ::setenv("PCFBENCH_LOCK_DIR", lockDir_.c_str(), 1);
    testbed_ = umockdev_testbed_new();
    const std::string record = "P: /devices/platform/serial-mock/tty/" + name + "\nN: " + name +
                               "\nE: DEVNAME=" + path_ + "\nE: SUBSYSTEM=tty\nA: dev=188:0\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string why = error != nullptr ? error->message : "?";
        g_clear_error(&error);
        g_object_unref(testbed_);
        throw std::runtime_error("cannot add the emulated tty: " + why);
    }
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedTty::OnIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, path_.c_str(), handler_, &error)) {
        const std::string why = error != nullptr ? error->message : "?";
        g_clear_error(&error);
        g_object_unref(handler_);
        g_object_unref(testbed_);
        throw std::runtime_error("cannot attach the ioctl handler: " + why);
    }
}

EmulatedTty::~EmulatedTty() {
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(testbed_, path_.c_str(), &error);
    g_clear_error(&error);
    g_object_unref(handler_);
    g_object_unref(testbed_);
    ::unsetenv("PCFBENCH_LOCK_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(lockDir_, ignored);
}

gboolean EmulatedTty::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedTty*>(self)->handle(client);
}

gboolean EmulatedTty::handle(UMockdevIoctlClient* client) {
    const uint64_t arrived = platform::MonotonicNanos();
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    std::lock_guard lock(mutex_);
    // Busy: a round trip is far below a sleep's granularity.
    while (platform::MonotonicNanos() < arrived + uint64_t{callDelayUs_} * 1000u) {
    }
    auto record = [&](std::string call) { calls_.push_back({arrived, std::move(call)}); };
    if (fixture_ != nullptr && realTimeFromNs_) fixture_->clock().waitUntilNs(platform::MonotonicNanos() - *realTimeFromNs_);

    if (auto failure = failures_.find(request); failure != failures_.end()) {
        record(request == TIOCMSET   ? "TIOCMSET failed"
                         : request == TIOCMGET ? "TIOCMGET failed"
                         : request == TIOCSBRK ? "TIOCSBRK failed"
                         : request == TIOCCBRK ? "TIOCCBRK failed"
                                               : "ioctl failed");
        const int err = failure->second.err;
        if (failure->second.left != 0 && --failure->second.left == 0) failures_.erase(failure);
        umockdev_ioctl_client_complete(client, -1, err);
        return TRUE;
    }

    switch (request) {
        case TIOCMSET: {
            UMockdevIoctlData* arg = IntArgument(client);
            if (arg == nullptr) break;
            int bits = 0;
            std::memcpy(&bits, arg->data, sizeof bits);
            record("TIOCMSET " + LinesText(bits));
            if (fixture_ != nullptr)
                fixture_->out(base_ + platform::kModemControl,
                              static_cast<uint8_t>(((bits & TIOCM_DTR) ? platform::kMcrDtr : 0) |
                                                   ((bits & TIOCM_RTS) ? platform::kMcrRts : 0)));
            g_object_unref(arg);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case TIOCMGET: {
            UMockdevIoctlData* arg = IntArgument(client);
            if (arg == nullptr) break;
            int bits = modemStatus_;
            if (fixture_ != nullptr) {
                const uint8_t msr = fixture_->in(base_ + platform::kModemStatus);
                bits = ((msr & platform::kMsrCts) ? TIOCM_CTS : 0) | ((msr & platform::kMsrDsr) ? TIOCM_DSR : 0) |
                       ((msr & platform::kMsrRi) ? TIOCM_RNG : 0) | ((msr & platform::kMsrDcd) ? TIOCM_CAR : 0);
            }
            record("TIOCMGET");
            std::memcpy(arg->data, &bits, sizeof bits);
            g_object_unref(arg);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        // The exclusive mode is the tty layer's, not a line: kept, not recorded.
        case TIOCEXCL:
        case TIOCNXCL:
            exclusive_ = request == TIOCEXCL;
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        case TIOCGEXCL: {
            UMockdevIoctlData* arg = IntArgument(client);
            if (arg == nullptr) break;
            const int on = exclusive_ ? 1 : 0;
            std::memcpy(arg->data, &on, sizeof on);
            g_object_unref(arg);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case TIOCSBRK:
        case TIOCCBRK:
            record(request == TIOCSBRK ? "TIOCSBRK" : "TIOCCBRK");
            if (fixture_ != nullptr)
                fixture_->out(base_ + platform::kLineControl, request == TIOCSBRK ? platform::kLcrBreak : 0);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "ioctl 0x%lX", request);
            record(text);
            break;
        }
    }
    // Anything this device does not know answers as a tty driver would.
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

std::vector<std::string> EmulatedTty::calls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> calls;
    for (const TimedCall& c : calls_) calls.push_back(c.call);
    return calls;
}

std::vector<EmulatedTty::TimedCall> EmulatedTty::timedCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void EmulatedTty::setCallDelayUs(unsigned us) {
    std::lock_guard lock(mutex_);
    callDelayUs_ = us;
}

void EmulatedTty::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void EmulatedTty::setModemStatus(int tiocmBits) {
    std::lock_guard lock(mutex_);
    modemStatus_ = tiocmBits;
}

void EmulatedTty::failRequest(unsigned long request, int err, unsigned times) {
    std::lock_guard lock(mutex_);
    if (err == 0)
        failures_.erase(request);
    else
        failures_[request] = Failure{err, times};
}

bool EmulatedTty::exclusive() const {
    std::lock_guard lock(mutex_);
    return exclusive_;
}

void EmulatedTty::driveFixture(platform::SimFixture& fixture, uint16_t base, bool realTime) {
    std::lock_guard lock(mutex_);
    fixture_ = &fixture;
    base_ = base;
    realTimeFromNs_.reset();
    if (realTime) realTimeFromNs_ = platform::MonotonicNanos() - fixture.clock().nowNs();
}

termios EmulatedTty::settings() const {
    termios settings{};
    // The pty's master reads and sets the line settings of the device side.
    if (::tcgetattr(umockdev_testbed_get_dev_fd(testbed_, path_.c_str()), &settings) != 0)
        throw std::runtime_error("cannot read the emulated tty's settings: " + std::string(std::strerror(errno)));
    return settings;
}

void EmulatedTty::setSettings(const termios& settings) {
    if (::tcsetattr(umockdev_testbed_get_dev_fd(testbed_, path_.c_str()), TCSANOW, &settings) != 0)
        throw std::runtime_error("cannot set the emulated tty's settings: " + std::string(std::strerror(errno)));
}

std::vector<platform::TimedLineAccess> EmulatedTty::lineAccesses() const {
    std::vector<platform::TimedLineAccess> lines;
    for (const TimedCall& c : timedCalls()) {
        if (c.call == "TIOCMGET") {
            lines.push_back({c.ns, true, 0});
        } else if (c.call.rfind("TIOCMSET ", 0) == 0) {
            const std::string set = c.call.substr(9);
            const bool dtr = set.find("DTR") != std::string::npos, rts = set.find("RTS") != std::string::npos;
            lines.push_back({c.ns, false, static_cast<uint8_t>((dtr ? platform::kMcrDtr : 0) | (rts ? platform::kMcrRts : 0))});
        }
    }
    return lines;
}

}  // namespace tty_test
