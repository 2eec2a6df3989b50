// Bus pacing for real ports: every clock phase, and the setup and hold
// around START and STOP, lasts at least the expander's minimum, however
// fast the port is. A phase is measured from the return of the previous
// line change, not on a schedule, so an interruption never shortens the next one.
#include <ctime>

#include "platform/backends.h"

namespace platform {

namespace {

// Nanoseconds, so that a phase is never rounded short by whole microseconds.
uint64_t MonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint16_t Offset(uint16_t address) { return address & 7; }  // every COM base is a multiple of 8

class PacedPort final : public PortIo {
public:
    PacedPort(PortIo& inner, unsigned minPhaseUs) : inner_(inner), minPhaseNs_(uint64_t{minPhaseUs} * 1000u) {}

    void out(uint16_t address, uint8_t value) override {
        if (Offset(address) != kModemControl) {
            inner_.out(address, value);  // the break bit is no bus line
            return;
        }
        waitPhase();
        inner_.out(address, value);
        lastChangeNs_ = MonotonicNanos();
        changed_ = true;
    }

    uint8_t in(uint16_t address) override {
        // A status read samples SDA: only once the clock has been high long enough.
        if (Offset(address) == kModemStatus) waitPhase();
        return inner_.in(address);
    }

    std::vector<std::string> status() const override { return inner_.status(); }

private:
    void waitPhase() const {
        if (!changed_) return;
        // Busy: a phase is a few microseconds, far below any sleep's granularity.
        while (MonotonicNanos() - lastChangeNs_ < minPhaseNs_) {
        }
    }

    PortIo& inner_;
    const uint64_t minPhaseNs_;
    uint64_t lastChangeNs_ = 0;
    bool changed_ = false;
};

}  // namespace

std::unique_ptr<PortIo> MakePacedPort(PortIo& inner, unsigned minPhaseUs) {
    return std::make_unique<PacedPort>(inner, minPhaseUs);
}

}  // namespace platform
