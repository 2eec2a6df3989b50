// SPDX-License-Identifier: MIT
// The time and waits of a fixture opened from Python: the port stack's
// clock (between calls, a simulated fixture's time follows the wall clock,
// as the bus service keeps it), waits that Ctrl-C cuts short.
#pragma once

#include <cstdint>

#include "lib/session.h"
#include "python/core/interrupt.h"

namespace app {
class BusService;
}

namespace pcfbench {

class FixtureTime final : public SessionTime {
public:
    // Before every wait the service writes out what it holds back (the trace).
    FixtureTime(app::BusService& bus, const InterruptWatch& watch);

    uint64_t nowUs() override;
    // SIGINT once Ctrl-C came during the call, 0 before.
    int endSignal() override;
    int waitFd(int fd, short events, int ms, short& revents) override;

private:
    app::BusService& bus_;
    const InterruptWatch& watch_;
};

}  // namespace pcfbench
