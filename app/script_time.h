// SPDX-License-Identifier: MIT
// The clock and waits of a tool without a screen: the port's clock (virtual
// on the simulated fixture, real on hardware), waits that end early when a
// signal asks the tool to end, and that signal.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/session.h"

namespace platform {
class PortIo;
class SessionSignals;
class SimFixture;
}  // namespace platform

namespace app {

class ScriptTime final : public SessionTime {
public:
    // port: told before every wait that the tool waits (the trace goes to
    // disk). signals: nullptr for waits nothing cuts short. sim, when given,
    // is the simulated fixture under port: its virtual time passes with the waits.
    ScriptTime(platform::PortIo& port, std::function<uint64_t()> clockUs, platform::SessionSignals* signals,
               platform::SimFixture* sim = nullptr);

    uint64_t nowUs() override { return clockUs_(); }
    // SIGINT or another signal that ends the tool (SIGTERM, SIGHUP, SIGUSR1, ...), 0 when none came.
    int endSignal() override;
    int waitFd(int fd, short events, int ms, short& revents) override;

private:
    platform::PortIo& port_;
    std::function<uint64_t()> clockUs_;
    platform::SessionSignals* signals_;
    platform::SimFixture* sim_;
    bool interrupted_ = false;  // a SIGINT came: it stays the answer
};

}  // namespace app
