// SPDX-License-Identifier: MIT
// The clock and waits of a tool without a screen: the port stack's clock
// (the simulated fixture's own time, or real time), waits that end early
// when a signal asks the tool to end, and that signal.
#pragma once

#include <cstdint>

#include "lib/session.h"

namespace platform {
class Clock;
class PortIo;
class SessionSignals;
}  // namespace platform

namespace app {

class ScriptTime final : public SessionTime {
public:
    // port: told before every wait that the tool waits (the trace goes to
    // disk). clock: the stack's; a simulated fixture's time passes with the
    // waits. signals: nullptr for waits nothing cuts short.
    ScriptTime(platform::PortIo& port, platform::Clock& clock, platform::SessionSignals* signals);

    uint64_t nowUs() override;
    // SIGINT or another signal that ends the tool (SIGTERM, SIGHUP, SIGUSR1, ...), 0 when none came.
    int endSignal() override;
    int waitFd(int fd, short events, int ms, short& revents) override;

private:
    platform::PortIo& port_;
    platform::Clock& clock_;
    platform::SessionSignals* signals_;
    bool interrupted_ = false;  // a SIGINT came: it stays the answer
};

}  // namespace app
