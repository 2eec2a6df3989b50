// SPDX-License-Identifier: MIT
// What a tool without a screen needs of the platform while it runs: the
// port's clock (virtual on the simulated fixture, real on hardware), waits
// that end early when a signal asks the tool to end, and the signal itself.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/serial/port_io.h"

namespace platform {

class SessionSignals;

// Installs port, clock and signals for the session's lifetime (one at a time).
class ScriptSession {
public:
    ScriptSession(PortIo& port, std::function<uint64_t()> clockUs, SessionSignals* signals);
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;
};

uint64_t ScriptClockUs();
// The signal that asked the tool to end (SIGINT, SIGTERM, SIGHUP), 0 when none.
int ScriptEndSignal();
// Waits ms milliseconds of real time, or less when a signal asks the tool
// to end; returns that signal, 0 after a full wait.
int ScriptWaitMs(unsigned ms);

}  // namespace platform
