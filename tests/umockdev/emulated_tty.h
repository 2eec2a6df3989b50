// SPDX-License-Identifier: MIT
// An emulated serial device for the tty backend's tests and benchmarks: a
// umockdev testbed with one tty device backed by a pty, whose modem-control
// ioctls are answered here, recorded in order with their arrival times,
// optionally delayed as a USB adapter's round trip, and optionally carried
// to a simulated fixture. It keeps the exclusive mode (TIOCEXCL) as a tty
// does, and comes with a lock directory of its own (PCFBENCH_LOCK_DIR), so
// that no test touches the machine's. The binary must run under
// umockdev-wrapper.
#pragma once

#include <termios.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <umockdev.h>

#include "support/bus_timings.h"

namespace platform {
class SimFixture;
}

namespace tty_test {

// Why the emulated device cannot work in this process (not under the
// umockdev preload), or nullopt when it can.
std::optional<std::string> SkipReason();

class EmulatedTty {
public:
    // name: the device node under /dev; never a name a real device has.
    // One at a time: a testbed owns the process's $UMOCKDEV_DIR.
    explicit EmulatedTty(const std::string& name = "ttyMOCK0");
    ~EmulatedTty();
    EmulatedTty(const EmulatedTty&) = delete;
    EmulatedTty& operator=(const EmulatedTty&) = delete;

    const std::string& path() const { return path_; }
    // The testbed, for other emulated devices beside this one.
    UMockdevTestbed* testbed() const { return testbed_; }

    // The UUCP lock directory the tools in this process and its children use.
    const std::string& lockDirectory() const { return lockDir_; }

    // The modem-control ioctls the device received, in order:
    // "TIOCMSET -", "TIOCMSET DTR", "TIOCMSET RTS", "TIOCMSET DTR|RTS",
    // "TIOCSBRK", "TIOCCBRK", "TIOCMGET"; "TIOCMSET failed" and so on for a
    // refused one; anything else but the exclusive mode as "ioctl 0x...".
    std::vector<std::string> calls() const;
    // The same calls with the monotonic time (ns) at which each reached the device.
    struct TimedCall {
        uint64_t ns;
        std::string call;
    };
    std::vector<TimedCall> timedCalls() const;
    // The line changes and CTS reads received, for the bus timings.
    std::vector<platform::TimedLineAccess> lineAccesses() const;
    void clearCalls();

    // Every call from now on takes at least this long to answer, as a
    // round trip to a USB adapter does; 0 ends that.
    void setCallDelayUs(unsigned us);

    // TIOCMGET answers these TIOCM_* bits (ignored while a fixture is driven).
    void setModemStatus(int tiocmBits);
    // From now on every such request fails with err (the next times of
    // them when times is not 0); err 0 ends that.
    void failRequest(unsigned long request, int err, unsigned times = 0);
    // Whether the device is in exclusive mode (TIOCEXCL, until TIOCNXCL).
    bool exclusive() const;
    // From now on the lines drive fixture as the UART at base would, and
    // TIOCMGET reads its modem status register. realTime: the fixture's
    // time follows the wall clock from here on, so a lag of its CTS is one
    // in real time, as a slow adapter's is.
    void driveFixture(platform::SimFixture& fixture, uint16_t base, bool realTime = false);

    // The line settings the device holds (read through the pty's master).
    termios settings() const;
    void setSettings(const termios& settings);

private:
    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    gboolean handle(UMockdevIoctlClient* client);

    std::string path_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;

    // The handler runs on umockdev's worker thread.
    mutable std::mutex mutex_;
    std::vector<TimedCall> calls_;
    unsigned callDelayUs_ = 0;
    int modemStatus_ = 0;
    struct Failure {
        int err;
        unsigned left;  // 0: every time
    };
    std::map<unsigned long, Failure> failures_;
    bool exclusive_ = false;
    std::string lockDir_;
    platform::SimFixture* fixture_ = nullptr;
    uint16_t base_ = 0;
    std::optional<uint64_t> realTimeFromNs_;  // the wall clock when the fixture's time was 0
};

}  // namespace tty_test
