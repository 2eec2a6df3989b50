// SPDX-License-Identifier: MIT
// Read-back settle: some USB adapters answer a modem status read from the
// last status report the adapter sent, which can come from before the last
// line change. Waiting a settle time after the change lets the report catch up.
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "platform/serial/bus_wiring.h"

namespace platform {

namespace {

class SettlingPort final : public PortLayer {
public:
    SettlingPort(PortIo& below, unsigned settleUs, Clock& clock)
        : PortLayer(below), settleNs_(uint64_t{settleUs} * 1000u), clock_(clock) {}

    void out(uint16_t address, uint8_t value) override {
        PortLayer::out(address, value);
        if (RegisterOffset(address) != kModemControl) return;
        const BusLines lines = LinesOf(value);
        if (changed_ && lines == lines_) return;  // no line moved: nothing to settle
        lines_ = lines;
        changed_ = true;
        changeNs_ = clock_.nowNs();
    }

    uint8_t in(uint16_t address) override {
        // On the simulated fixture the settle passes in its own time.
        if (RegisterOffset(address) == kModemStatus && changed_) clock_.waitUntilNs(changeNs_ + settleNs_);
        return PortLayer::in(address);
    }

private:
    const uint64_t settleNs_;
    Clock& clock_;
    bool changed_ = false;  // the lines have been set: there is a change to settle after
    BusLines lines_;
    uint64_t changeNs_ = 0;
};

}  // namespace

std::unique_ptr<PortIo> MakeSettlingPort(PortIo& inner, unsigned settleUs, Clock& clock) {
    return std::make_unique<SettlingPort>(inner, settleUs, clock);
}

}  // namespace platform
