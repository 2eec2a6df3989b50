// SPDX-License-Identifier: MIT
// Read-back settle: some USB adapters answer a modem status read from the
// last status report the adapter sent, which can come from before the last
// line change. Waiting a settle time after the change lets the report catch up.
//
// Where the adapter can lag, a START also waits until the idle bus before it
// has lasted a guard time: the START's own read of CTS (SDA low) then tells
// a CTS that shows the idle bus, however late it reports, from one in step,
// for any lag up to the guard.
#include <algorithm>
#include <atomic>

#include "base/clock.h"
#include "platform/serial/backends.h"
#include "platform/serial/bus_wiring.h"

namespace platform {

namespace {

class SettlingLayer final : public SettlingPort {
public:
    SettlingLayer(PortIo& below, unsigned settleUs, Clock& clock, unsigned guardUs)
        : SettlingPort(below), settleNs_(uint64_t{settleUs} * 1000u), clock_(clock), guardNs_(uint64_t{guardUs} * 1000u) {}

    unsigned settleUs() const override { return static_cast<unsigned>(settleNs_.load(std::memory_order_relaxed) / 1000u); }
    void setSettleUs(unsigned us) override { settleNs_.store(uint64_t{us} * 1000u, std::memory_order_relaxed); }

    void out(uint16_t address, uint8_t value) override {
        const bool modemControl = RegisterOffset(address) == kModemControl;
        const BusLines lines = LinesOf(value);
        const bool start = modemControl && changed_ && lines_ == BusLines{true, true} && lines == BusLines{false, true};
        if (start && guardNs_ > 0) clock_.waitUntilNs(changeNs_ + std::max(guardNs_, 4 * settle()));
        PortLayer::out(address, value);
        if (!modemControl) return;
        if (changed_ && lines == lines_) return;  // no line moved: nothing to settle
        lines_ = lines;
        changed_ = true;
        changeNs_ = clock_.nowNs();
    }

    uint8_t in(uint16_t address) override {
        // On the simulated fixture the settle passes in its own time.
        if (RegisterOffset(address) == kModemStatus && changed_) clock_.waitUntilNs(changeNs_ + settle());
        return PortLayer::in(address);
    }

private:
    uint64_t settle() const { return settleNs_.load(std::memory_order_relaxed); }

    // Read without the bus service's lock (a Python property), set inside its calls.
    std::atomic<uint64_t> settleNs_;
    Clock& clock_;
    const uint64_t guardNs_;
    bool changed_ = false;  // the lines have been set: there is a change to settle after
    BusLines lines_;
    uint64_t changeNs_ = 0;
};

}  // namespace

std::unique_ptr<SettlingPort> MakeSettlingPort(PortIo& inner, unsigned settleUs, Clock& clock, unsigned startGuardUs) {
    return std::make_unique<SettlingLayer>(inner, settleUs, clock, startGuardUs);
}

}  // namespace platform
