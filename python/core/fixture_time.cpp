// SPDX-License-Identifier: MIT
// A Python fixture's clock and waits.
#include "python/core/fixture_time.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>

#include "app/bus_service.h"
#include "base/clock.h"

namespace pcfbench {

namespace {
// How often a wait looks for Ctrl-C: the handler may run on another thread,
// so it cannot be relied on to cut this thread's poll short.
constexpr uint64_t kWaitSliceNs = 10'000'000;
}  // namespace

FixtureTime::FixtureTime(app::BusService& bus, const InterruptWatch& watch) : bus_(bus), watch_(watch) {}

uint64_t FixtureTime::nowUs() { return bus_.clock().nowUs(); }

int FixtureTime::endSignal() { return watch_.interrupted() ? SIGINT : 0; }

int FixtureTime::waitFd(int fd, short events, int ms, short& revents) {
    revents = 0;
    bus_.idle();
    const uint64_t start = platform::MonotonicNanos();
    const uint64_t deadline = start + uint64_t(ms < 0 ? 0 : ms) * 1'000'000u;
    int sig = 0;
    for (uint64_t now = start; (ms < 0 || now < deadline) && (sig = endSignal()) == 0;
         now = platform::MonotonicNanos()) {
        const uint64_t slice = ms < 0 ? kWaitSliceNs : std::min(deadline - now, kWaitSliceNs);
        pollfd watched{fd, events, 0};
        // The clock's poll: a simulated fixture's time passes as the wait does.
        if (bus_.clock().poll(&watched, 1, static_cast<int>((slice + 999'999) / 1'000'000)) > 0) {
            revents = watched.revents;
            break;
        }
    }
    return sig;
}

}  // namespace pcfbench
