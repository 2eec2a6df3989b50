// SPDX-License-Identifier: MIT
// The port stack of a run, built from its options: the backend (tty, direct
// registers, an FTDI adapter in bit-bang mode with its own bus master, or
// the simulated fixture with the chips on its bus) and the layers over it,
// innermost first: trace, settle, pacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "lib/cts_lag.h"
#include "base/bus_master.h"
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "platform/serial/port_io.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_fixture.h"
#include "sim/sim_lm75.h"
#include "sim/sim_smbus.h"

namespace app {

// Destroying it completes the trace quietly; finish() completes it and
// writes back the simulated EEPROM's image when asked, and throws
// TraceFailure or PortFailure when a file cannot be written or closed.
class PortStack {
public:
    PortStack() = default;
    PortStack(PortStack&&) = default;
    PortStack& operator=(PortStack&&) = default;
    ~PortStack();

    platform::PortIo& port() { return *top_; }
    // The backend's own bus master, nullptr where the session bit-bangs the
    // port's lines (every backend but one that runs whole transfers itself).
    BusMaster* master() { return master_.get(); }
    platform::SimFixture* fixture() { return sim_.get(); }  // nullptr on real hardware
    // The chips on the simulated bus, nullptr where the options put none.
    platform::SimEeprom* eeprom() { return eeprom_.get(); }
    platform::SimLm75* lm75() { return lm75_.get(); }
    platform::SimSmbus* smbus() { return smbus_.get(); }
    // The settle before each CTS read (0 until given or measured).
    platform::SettlingPort& settle() { return *settle_; }
    // No --settle was given and the port can lag: the run measures it at the first idle bus.
    bool measuresSettle() const { return measuresSettle_; }
    // With the session on this stack current, from the idle bus: how late
    // CTS follows DTR without a settle (lib/cts_lag.h); take: the settle
    // that covers it is taken, else the one before stays (as it does when
    // CTS did not follow at all).
    std::optional<CtsLag> measureCtsLag(bool take);
    // Time as the lines see it: the fixture's own, or the monotonic clock.
    platform::Clock& clock() { return sim_ ? static_cast<platform::Clock&>(sim_->clock()) : *realClock_; }
    void finish();

private:
    friend PortStack BuildPortStack(const Options&, std::unique_ptr<platform::PortIo>, size_t);
    // Before the fixture: the chips outlive the bus they are attached to.
    std::unique_ptr<platform::SimEeprom> eeprom_;
    std::unique_ptr<platform::SimLm75> lm75_;
    std::unique_ptr<platform::SimSmbus> smbus_;
    std::string eepromSavePath_;  // "" unless the image is to be written back
    std::unique_ptr<platform::SimFixture> sim_;
    std::unique_ptr<platform::MonotonicClock> realClock_ = std::make_unique<platform::MonotonicClock>();
    std::unique_ptr<platform::PortIo> hardware_;
    std::unique_ptr<BusMaster> master_;
    std::vector<std::unique_ptr<platform::PortIo>> layers_;  // innermost first
    platform::PortIo* top_ = nullptr;
    platform::SettlingPort* settle_ = nullptr;
    bool measuresSettle_ = false;
};

// Throws PortFailure when the backend cannot be had (or the simulated
// EEPROM's image cannot be read), TraceFailure when the trace file cannot
// be created or written. simHistory: how much of its
// history a simulated fixture keeps (tests that read it ask; tools keep none).
PortStack BuildPortStack(const Options& options, size_t simHistory = 0);

// The same over a backend of the caller's (a test's recording port): the
// layers the options ask for, with pacing as on real hardware.
PortStack BuildPortStack(const Options& options, std::unique_ptr<platform::PortIo> backend, size_t simHistory = 0);

}  // namespace app
