// SPDX-License-Identifier: MIT
// The scripted tool's clock, waits and end signal.
#include "app/script_time.h"

#include <poll.h>
#include <signal.h>

#include <cstdint>

#include "base/clock.h"
#include "platform/console/signals.h"
#include "platform/serial/port_io.h"

namespace app {

ScriptTime::ScriptTime(platform::PortIo& port, platform::Clock& clock, platform::SessionSignals* signals)
    : port_(port), clock_(clock), signals_(signals) {}

uint64_t ScriptTime::nowUs() { return clock_.nowUs(); }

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
    // The wall clock: the fixture's time passes by what the waits take (the clock's poll).
    const uint64_t deadline = ms < 0 ? UINT64_MAX : platform::MonotonicNanos() + uint64_t(ms) * 1000000u;
    for (;;) {
        if (const int sig = endSignal()) return sig;
        const uint64_t now = platform::MonotonicNanos();
        if (now >= deadline) return 0;
        const int left = deadline == UINT64_MAX ? -1 : static_cast<int>((deadline - now + 999999) / 1000000);
        pollfd fds[2] = {{fd, events, 0}, {signals_ != nullptr ? signals_->wakeFd() : -1, POLLIN, 0}};
        if (clock_.poll(fds, 2, left) <= 0) continue;
        if (fds[1].revents != 0) signals_->drain();
        if (fds[0].revents != 0) {
            revents = fds[0].revents;
            return endSignal();
        }
    }
}

}  // namespace app
