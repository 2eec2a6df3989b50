// SPDX-License-Identifier: MIT
// The scripted tool's clock, waits and end signal.
#include "app/script_time.h"

#include <poll.h>
#include <signal.h>

#include <cstdint>
#include <utility>

#include "platform/clock.h"
#include "platform/console/signals.h"
#include "platform/serial/port_io.h"
#include "platform/serial/sim_fixture.h"

namespace app {

ScriptTime::ScriptTime(platform::PortIo& port, std::function<uint64_t()> clockUs, platform::SessionSignals* signals,
                       platform::SimFixture* sim)
    : port_(port), clockUs_(std::move(clockUs)), signals_(signals), sim_(sim) {}

int ScriptTime::endSignal() {
    if (signals_ == nullptr) return 0;
    // Without a screen, Ctrl-C is no Ctrl-Break: it ends the tool like SIGTERM.
    if (signals_->takeInterrupt()) interrupted_ = true;
    if (interrupted_) return SIGINT;
    return signals_->endSignal();
}

int ScriptTime::waitFd(int fd, short events, int ms, short& revents) {
    revents = 0;
    port_.idle();
    const uint64_t start = platform::MonotonicNanos();
    const uint64_t deadline = ms < 0 ? UINT64_MAX : start + uint64_t(ms) * 1000000u;
    // The fixture's time passes as the wait did, so a trace shows the pause.
    auto passed = [&](int sig) {
        if (sim_ != nullptr) sim_->waitUs((platform::MonotonicNanos() - start) / 1000u);
        return sig;
    };
    for (;;) {
        if (const int sig = endSignal()) return passed(sig);
        const uint64_t now = platform::MonotonicNanos();
        if (now >= deadline) return passed(0);
        const int left = deadline == UINT64_MAX ? -1 : static_cast<int>((deadline - now + 999999) / 1000000);
        pollfd fds[2] = {{fd, events, 0}, {signals_ != nullptr ? signals_->wakeFd() : -1, POLLIN, 0}};
        if (poll(fds, 2, left) <= 0) continue;
        if (fds[1].revents != 0) signals_->drain();
        if (fds[0].revents != 0) {
            revents = fds[0].revents;
            return passed(endSignal());
        }
    }
}

}  // namespace app
