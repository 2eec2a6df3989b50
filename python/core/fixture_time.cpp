// SPDX-License-Identifier: MIT
// A Python fixture's clock and waits.
#include "python/core/fixture_time.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/serial/port_io.h"
#include "platform/serial/sim_fixture.h"

namespace pcfbench {

namespace {
// How often a wait looks for Ctrl-C: the handler may run on another thread,
// so it cannot be relied on to cut this thread's poll short.
constexpr uint64_t kWaitSliceNs = 10'000'000;
}  // namespace

FixtureTime::FixtureTime(platform::PortIo& port, std::function<uint64_t()> clockUs, platform::SimFixture* sim)
    : port_(port), clockUs_(std::move(clockUs)), sim_(sim), lastEndNs_(platform::MonotonicNanos()) {}

int FixtureTime::endSignal() { return watch_ != nullptr && watch_->interrupted() ? SIGINT : 0; }

int FixtureTime::waitFd(int fd, short events, int ms, short& revents) {
    revents = 0;
    port_.idle();
    const uint64_t start = platform::MonotonicNanos();
    const uint64_t deadline = start + uint64_t(ms < 0 ? 0 : ms) * 1'000'000u;
    int sig = 0;
    for (uint64_t now = start; (ms < 0 || now < deadline) && (sig = endSignal()) == 0;
         now = platform::MonotonicNanos()) {
        const uint64_t slice = ms < 0 ? kWaitSliceNs : std::min(deadline - now, kWaitSliceNs);
        pollfd watched{fd, events, 0};
        if (poll(&watched, 1, static_cast<int>((slice + 999'999) / 1'000'000)) > 0) {
            revents = watched.revents;
            break;
        }
    }
    // The fixture's time passes as the wait did, so a trace shows the pause.
    if (sim_ != nullptr) sim_->waitUs((platform::MonotonicNanos() - start) / 1000u);
    return sig;
}

void FixtureTime::begin(const InterruptWatch& watch) {
    watch_ = &watch;
    if (sim_ != nullptr) sim_->waitUs((platform::MonotonicNanos() - lastEndNs_) / 1000u);
}

void FixtureTime::end() {
    watch_ = nullptr;
    lastEndNs_ = platform::MonotonicNanos();
}

}  // namespace pcfbench
