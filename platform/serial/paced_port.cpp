// SPDX-License-Identifier: MIT
// Bus pacing for real ports: every clock phase, and the setup and hold
// around START and STOP, lasts at least the expander's minimum however fast
// the port is. Phases are measured from the return of the line change that
// began them, not on a schedule, so an interruption never shortens the next one.
//
// Only the edges that bound a phase wait: a clock edge, and a data edge
// while the clock is high (START, STOP). A data change while the clock is
// low sits inside the low phase and needs no hold; the clock rise after it
// waits a short data setup. That keeps a bit at two phases, near the
// expander's 100 kHz, instead of three.
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "platform/serial/bus_wiring.h"

namespace platform {

namespace {

constexpr uint64_t kDataSetupNs = 1000;  // the standard asks 250 ns

class PacedPort final : public PortLayer {
public:
    PacedPort(PortIo& below, Clock& clock, unsigned minPhaseUs)
        : PortLayer(below), clock_(clock), minPhaseNs_(uint64_t{minPhaseUs} * 1000u) {}

    void out(uint16_t address, uint8_t value) override {
        if (RegisterOffset(address) != kModemControl) {
            PortLayer::out(address, value);  // the break bit is no bus line
            return;
        }
        const BusLines lines = LinesOf(value);
        if (!known_) {
            PortLayer::out(address, value);
            phaseStartNs_ = dataChangeNs_ = clock_.nowNs();
            lines_ = lines;
            known_ = true;
            return;
        }
        const bool clockEdge = lines.scl != lines_.scl;
        const bool dataEdge = lines.sda != lines_.sda;
        const bool phaseEdge = clockEdge || (dataEdge && lines_.scl);
        if (clockEdge) clock_.waitUntilNs(dataChangeNs_ + kDataSetupNs);
        if (phaseEdge) clock_.waitUntilNs(phaseStartNs_ + minPhaseNs_);
        PortLayer::out(address, value);
        const uint64_t returned = clock_.nowNs();
        if (phaseEdge) phaseStartNs_ = returned;
        else if (dataEdge) dataChangeNs_ = returned;
        lines_ = lines;
    }

    uint8_t in(uint16_t address) override {
        // A status read samples SDA: only once the phase has lasted its minimum.
        if (RegisterOffset(address) == kModemStatus && known_) clock_.waitUntilNs(phaseStartNs_ + minPhaseNs_);
        return PortLayer::in(address);
    }

private:
    // Nanoseconds, so that a phase is never rounded short by whole microseconds.
    Clock& clock_;
    const uint64_t minPhaseNs_;
    bool known_ = false;  // the lines are unknown until first written
    BusLines lines_;
    uint64_t phaseStartNs_ = 0;
    uint64_t dataChangeNs_ = 0;
};

}  // namespace

std::unique_ptr<PortIo> MakePacedPort(PortIo& inner, Clock& clock, unsigned minPhaseUs) {
    return std::make_unique<PacedPort>(inner, clock, minPhaseUs);
}

}  // namespace platform
