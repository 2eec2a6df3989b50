// SPDX-License-Identifier: MIT
// The clock, waits and end signal of a fixture opened from Python. A
// Python program runs between its calls for as long as it likes, so the
// simulated fixture's time follows the wall clock from the end of one call
// to the start of the next (an EEPROM's write cycle ends during a
// time.sleep() as on hardware); within a call it is the fixture's own.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/session.h"
#include "python/core/interrupt.h"

namespace platform {
class PortIo;
class SimFixture;
}  // namespace platform

namespace pcfbench {

class FixtureTime final : public SessionTime {
public:
    // port: told before every wait (the trace goes to disk). sim: the
    // simulated fixture under port, or nullptr on real lines.
    FixtureTime(platform::PortIo& port, std::function<uint64_t()> clockUs, platform::SimFixture* sim);

    uint64_t nowUs() override { return clockUs_(); }
    // SIGINT once Ctrl-C came during the call, 0 before.
    int endSignal() override;
    int waitFd(int fd, short events, int ms, short& revents) override;

    // A call begins, watched for Ctrl-C by watch; and ends.
    void begin(const InterruptWatch& watch);
    void end();

private:
    platform::PortIo& port_;
    std::function<uint64_t()> clockUs_;
    platform::SimFixture* sim_;
    const InterruptWatch* watch_ = nullptr;
    uint64_t lastEndNs_;  // the wall clock when the last call ended
};

}  // namespace pcfbench
