// SPDX-License-Identifier: MIT
// The scripted tool's clock, waits and end signal.
#include "app/script_time.h"

#include <poll.h>
#include <signal.h>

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

int ScriptTime::waitMs(unsigned ms) {
    port_.idle();
    const uint64_t start = platform::MonotonicNanos();
    const uint64_t deadline = start + uint64_t{ms} * 1000000u;
    // The fixture's time passes as the wait did, so a trace shows the pause.
    auto passed = [&](int sig) {
        if (sim_ != nullptr) sim_->waitUs((platform::MonotonicNanos() - start) / 1000u);
        return sig;
    };
    for (;;) {
        if (const int sig = endSignal()) return passed(sig);
        const uint64_t now = platform::MonotonicNanos();
        if (now >= deadline) return passed(0);
        const int left = static_cast<int>((deadline - now + 999999) / 1000000);
        if (signals_ == nullptr) {
            poll(nullptr, 0, left);
            continue;
        }
        pollfd wake{signals_->wakeFd(), POLLIN, 0};
        if (poll(&wake, 1, left) > 0) signals_->drain();
    }
}

}  // namespace app
