// SPDX-License-Identifier: MIT
// The scripted tool's session: port, clock and signals of the run in progress.
#include "platform/script_session.h"

#include <poll.h>
#include <signal.h>

#include "platform/clock.h"
#include "platform/console/ctrl_break.h"
#include "platform/console/signals.h"
#include "platform/installed.h"
#include "platform/serial/sim_fixture.h"

namespace platform {

namespace {
std::function<uint64_t()> g_clock;
SessionSignals* g_signals = nullptr;
SimFixture* g_sim = nullptr;
bool g_interrupted = false;
}  // namespace

ScriptSession::ScriptSession(PortIo& port, std::function<uint64_t()> clockUs, SessionSignals* signals,
                             const Options* options, SimFixture* sim) {
    Install(nullptr, &port, options);
    g_clock = std::move(clockUs);
    g_signals = signals;
    g_sim = sim;
    g_interrupted = false;
}

ScriptSession::~ScriptSession() {
    Install(nullptr, nullptr);
    g_clock = nullptr;
    g_signals = nullptr;
    g_sim = nullptr;
}

uint64_t ScriptClockUs() { return g_clock ? g_clock() : MonotonicMicros(); }

int ScriptEndSignal() {
    if (g_signals == nullptr) return 0;
    // Without a screen, Ctrl-C is no Ctrl-Break: it ends the tool like SIGTERM.
    if (g_signals->takeInterrupt()) {
        ForgetCtrlBreak();
        g_interrupted = true;
    }
    if (g_interrupted) return SIGINT;
    return g_signals->endSignal();
}

int ScriptWaitMs(unsigned ms) {
    ThePort().idle();
    const uint64_t start = MonotonicNanos();
    const uint64_t deadline = start + uint64_t{ms} * 1000000u;
    // The fixture's time passes as the wait did, so a trace shows the pause.
    auto passed = [&](int sig) {
        if (g_sim != nullptr) g_sim->waitUs((MonotonicNanos() - start) / 1000u);
        return sig;
    };
    for (;;) {
        if (const int sig = ScriptEndSignal()) return passed(sig);
        const uint64_t now = MonotonicNanos();
        if (now >= deadline) return passed(0);
        const int left = static_cast<int>((deadline - now + 999999) / 1000000);
        if (g_signals == nullptr) {
            poll(nullptr, 0, left);
            continue;
        }
        pollfd wake{g_signals->wakeFd(), POLLIN, 0};
        if (poll(&wake, 1, left) > 0) g_signals->drain();
    }
}

}  // namespace platform
