// SPDX-License-Identifier: MIT
// The port stack of a run, built from its options: the backend (tty, direct
// registers or the simulated fixture) and the layers over it, innermost
// first: trace, settle, pacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/options.h"
#include "platform/serial/port_io.h"
#include "platform/serial/sim_fixture.h"

namespace app {

// Destroying it completes the trace quietly; finish() completes it and
// throws TraceFailure when the file cannot be written or closed.
class PortStack {
public:
    PortStack() = default;
    PortStack(PortStack&&) = default;
    PortStack& operator=(PortStack&&) = default;
    ~PortStack();

    platform::PortIo& port() { return *top_; }
    platform::SimFixture* fixture() { return sim_.get(); }  // nullptr on real hardware
    // Microseconds as the lines see them: the fixture's virtual time, or the monotonic clock.
    std::function<uint64_t()> clockUs() const;
    void finish() { top_->close(); }

private:
    friend PortStack BuildPortStack(const Options&, std::unique_ptr<platform::PortIo>, size_t);
    std::unique_ptr<platform::SimFixture> sim_;
    std::unique_ptr<platform::PortIo> hardware_;
    std::vector<std::unique_ptr<platform::PortIo>> layers_;  // innermost first
    platform::PortIo* top_ = nullptr;
};

// Throws PortFailure when the backend cannot be had, TraceFailure when the
// trace file cannot be created or written. simHistory: how much of its
// history a simulated fixture keeps (tests that read it ask; tools keep none).
PortStack BuildPortStack(const Options& options, size_t simHistory = 0);

// The same over a backend of the caller's (a test's recording port): the
// layers the options ask for, with pacing as on real hardware.
PortStack BuildPortStack(const Options& options, std::unique_ptr<platform::PortIo> backend, size_t simHistory = 0);

}  // namespace app
