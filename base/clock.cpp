// SPDX-License-Identifier: MIT
// The monotonic clock.
#include "base/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {
// Below this a sleep would overshoot by more than the wait itself.
constexpr uint64_t kSpinNs = 200'000;
}  // namespace

uint64_t MonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void MonotonicClock::waitUntilNs(uint64_t ns) {
    const uint64_t now = MonotonicNanos();
    if (now >= ns) return;
    if (ns - now > kSpinNs) {
        // Absolute, so a signal that cuts the sleep short cannot shorten the wait.
        const timespec until{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    // Busy for the rest: a phase is a few microseconds, far below any sleep's granularity.
    while (MonotonicNanos() < ns) {
    }
}

int MonotonicClock::poll(pollfd* fds, size_t count, int ms) { return ::poll(fds, count, ms); }

}  // namespace platform
