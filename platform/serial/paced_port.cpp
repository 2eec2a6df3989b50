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
#include "platform/clock.h"
#include "platform/serial/backends.h"

namespace platform {

namespace {

constexpr uint64_t kDataSetupNs = 1000;  // the standard asks 250 ns

// Nanoseconds, so that a phase is never rounded short by whole microseconds.
void WaitUntil(uint64_t ns) {
    // Busy: a phase is a few microseconds, far below any sleep's granularity.
    while (MonotonicNanos() < ns) {
    }
}

class PacedPort final : public PortIo {
public:
    PacedPort(PortIo& inner, unsigned minPhaseUs) : inner_(inner), minPhaseNs_(uint64_t{minPhaseUs} * 1000u) {}

    void out(uint16_t address, uint8_t value) override {
        if (RegisterOffset(address) != kModemControl) {
            inner_.out(address, value);  // the break bit is no bus line
            return;
        }
        const uint8_t lines = static_cast<uint8_t>(value & (kMcrDtr | kMcrRts));
        if (!known_) {
            inner_.out(address, value);
            phaseStartNs_ = dataChangeNs_ = MonotonicNanos();
            lines_ = lines;
            known_ = true;
            return;
        }
        const bool clockEdge = ((lines ^ lines_) & kMcrRts) != 0;
        const bool dataEdge = ((lines ^ lines_) & kMcrDtr) != 0;
        const bool clockHigh = (lines_ & kMcrRts) != 0;
        const bool phaseEdge = clockEdge || (dataEdge && clockHigh);
        if (clockEdge) WaitUntil(dataChangeNs_ + kDataSetupNs);
        if (phaseEdge) WaitUntil(phaseStartNs_ + minPhaseNs_);
        inner_.out(address, value);
        const uint64_t returned = MonotonicNanos();
        if (phaseEdge) phaseStartNs_ = returned;
        else if (dataEdge) dataChangeNs_ = returned;
        lines_ = lines;
    }

    uint8_t in(uint16_t address) override {
        // A status read samples SDA: only once the phase has lasted its minimum.
        if (RegisterOffset(address) == kModemStatus && known_) WaitUntil(phaseStartNs_ + minPhaseNs_);
        return inner_.in(address);
    }

    void idle() override { inner_.idle(); }
    void close() override { inner_.close(); }

private:
    PortIo& inner_;
    const uint64_t minPhaseNs_;
    bool known_ = false;  // the lines are unknown until first written
    uint8_t lines_ = 0;
    uint64_t phaseStartNs_ = 0;
    uint64_t dataChangeNs_ = 0;
};

}  // namespace

std::unique_ptr<PortIo> MakePacedPort(PortIo& inner, unsigned minPhaseUs) {
    return std::make_unique<PacedPort>(inner, minPhaseUs);
}

}  // namespace platform
