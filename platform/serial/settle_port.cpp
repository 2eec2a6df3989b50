// SPDX-License-Identifier: MIT
// Read-back settle: some USB adapters answer a modem status read from the
// last status report the adapter sent, which can come from before the last
// line change. Waiting a settle time after the change lets the report catch up.
#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/serial/backends.h"
#include "platform/serial/bus_wiring.h"
#include "platform/serial/sim_fixture.h"

namespace platform {

namespace {

void SleepUntil(uint64_t ns) {
    // Absolute, so a signal that cuts the sleep short cannot shorten the wait.
    const timespec until{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

class SettlingPort final : public PortLayer {
public:
    SettlingPort(PortIo& below, unsigned settleUs, SimFixture* sim)
        : PortLayer(below), settleNs_(uint64_t{settleUs} * 1000u), sim_(sim) {}

    void out(uint16_t address, uint8_t value) override {
        PortLayer::out(address, value);
        if (RegisterOffset(address) != kModemControl) return;
        const BusLines lines = LinesOf(value);
        if (changed_ && lines == lines_) return;  // no line moved: nothing to settle
        lines_ = lines;
        changed_ = true;
        changeNs_ = nowNs();
    }

    uint8_t in(uint16_t address) override {
        if (RegisterOffset(address) == kModemStatus && changed_) {
            const uint64_t until = changeNs_ + settleNs_;
            if (sim_ != nullptr) {
                if (const uint64_t now = nowNs(); now < until) sim_->waitUs((until - now + 999u) / 1000u);
            } else {
                SleepUntil(until);
            }
        }
        return PortLayer::in(address);
    }

private:
    // In simulation the settle passes in the fixture's virtual time.
    uint64_t nowNs() const { return sim_ != nullptr ? sim_->nowUs() * 1000u : MonotonicNanos(); }

    const uint64_t settleNs_;
    SimFixture* sim_;
    bool changed_ = false;  // the lines have been set: there is a change to settle after
    BusLines lines_;
    uint64_t changeNs_ = 0;
};

}  // namespace

std::unique_ptr<PortIo> MakeSettlingPort(PortIo& inner, unsigned settleUs, SimFixture* sim) {
    return std::make_unique<SettlingPort>(inner, settleUs, sim);
}

}  // namespace platform
