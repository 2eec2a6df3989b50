// SPDX-License-Identifier: MIT
// The simulated fixture's clock: what passes on the wall clock while the
// caller waits passes in the fixture too.
#include "sim/sim_clock.h"

namespace platform {

int SimClock::poll(pollfd* fds, size_t count, int ms) {
    const uint64_t start = MonotonicNanos();
    const int r = ::poll(fds, count, ms);
    ns_ += MonotonicNanos() - start;
    return r;
}

void SimClock::away() { awaySinceNs_ = MonotonicNanos(); }

void SimClock::back() {
    if (awaySinceNs_ == 0) return;
    ns_ += MonotonicNanos() - awaySinceNs_;
    awaySinceNs_ = 0;
}

}  // namespace platform
