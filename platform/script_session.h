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
class SimFixture;
struct Options;

// Installs port, clock, signals and options for the session's lifetime (one
// at a time). sim, when given, is the simulated fixture under port: the
// session's waits pass in its virtual time too.
class ScriptSession {
public:
    ScriptSession(PortIo& port, std::function<uint64_t()> clockUs, SessionSignals* signals,
                  const Options* options = nullptr, SimFixture* sim = nullptr);
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;
};

uint64_t ScriptClockUs();
// The signal that asked the tool to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT), 0 when none.
int ScriptEndSignal();
// Waits ms milliseconds of real time, or less when a signal asks the tool
// to end; returns that signal, 0 after a full wait. The port is told first
// that the tool waits (the trace goes to disk).
int ScriptWaitMs(unsigned ms);

}  // namespace platform
