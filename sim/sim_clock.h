// SPDX-License-Identifier: MIT
// The simulated fixture's time: virtual, advanced by each line change and
// status read (the phase it takes on a real port), by waits, and by the
// wall clock while a session waits for its next command or while a Python
// program is away between calls. Nothing sleeps for the bus.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace platform {

class SimClock final : public Clock {
public:
    uint64_t nowNs() override { return ns_; }
    void waitUntilNs(uint64_t ns) override {
        if (ns > ns_) ns_ = ns;
    }
    int poll(pollfd* fds, size_t count, int ms) override;
    void away() override;
    void back() override;

    void advanceUs(uint64_t us) { ns_ += us * 1000u; }
    uint64_t timeUs() const { return ns_ / 1000u; }

private:
    uint64_t ns_ = 0;
    uint64_t awaySinceNs_ = 0;  // the wall clock at away(); 0 while not away
};

}  // namespace platform
