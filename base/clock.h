// SPDX-License-Identifier: MIT
// Time as a backend keeps it, handed to every layer that paces, settles,
// stamps or waits: the monotonic clock on real lines, the simulated
// fixture's own time on the simulated ones. One clock per port stack, so a
// trace, a settle and a script's wait all read the same time.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace platform {

uint64_t MonotonicNanos();
inline uint64_t MonotonicMicros() { return MonotonicNanos() / 1000u; }

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t nowNs() = 0;
    uint64_t nowUs() { return nowNs() / 1000u; }
    // Returns once the clock reads ns. Real time spins for a phase of the
    // bus and sleeps for anything longer; virtual time goes there at once.
    virtual void waitUntilNs(uint64_t ns) = 0;
    // poll(2) on fds for up to ms (no limit when negative). On virtual
    // time, the time the poll took passes as well: while a session waits
    // for its next command, the simulated fixture's time follows the wall
    // clock, as a real fixture's would.
    virtual int poll(pollfd* fds, size_t count, int ms) = 0;
    // The caller is away between two calls of a session (a Python program
    // between two calls): on virtual time, the wall-clock time from away()
    // to back() passes as well. Real time needs nothing.
    virtual void away() {}
    virtual void back() {}
};

// Real time: the monotonic clock.
class MonotonicClock final : public Clock {
public:
    uint64_t nowNs() override { return MonotonicNanos(); }
    void waitUntilNs(uint64_t ns) override;
    int poll(pollfd* fds, size_t count, int ms) override;
};

}  // namespace platform
