// SPDX-License-Identifier: MIT
// The way every tool runs, in two steps: the port stack built from the
// options, and a session (terminal, port, flow) that always ends in a
// restored terminal and an exit code. Tests run sessions the same way.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/console/screen_model.h"
#include "platform/console/terminal.h"
#include "platform/options.h"
#include "platform/serial/port_io.h"
#include "platform/serial/sim_fixture.h"

namespace platform {

// The backend and the layers over it, innermost first: backend, trace,
// settle, pacing. Destroying it completes the trace quietly; finish()
// completes it and throws TraceFailure when the file cannot be written or closed.
class PortStack {
public:
    PortIo& port() { return *top_; }
    SimFixture* fixture() { return sim_.get(); }  // nullptr on real hardware
    // Microseconds as the lines see them: the fixture's virtual time, or the monotonic clock.
    std::function<uint64_t()> clockUs() const;
    void finish();

private:
    friend PortStack BuildPortStack(const Options& options, size_t simHistory);
    std::unique_ptr<SimFixture> sim_;
    std::unique_ptr<PortIo> hardware_;
    std::unique_ptr<PortIo> trace_;
    std::unique_ptr<PortIo> settle_;
    std::unique_ptr<PortIo> paced_;
    PortIo* top_ = nullptr;
};

// Throws PortFailure when the backend cannot be had, TraceFailure when the
// trace file cannot be created or written. simHistory: how much of its
// history a simulated fixture keeps (tests that read it ask; tools keep none).
PortStack BuildPortStack(const Options& options, size_t simHistory = 0);

struct SessionResult {
    int exitCode = 0;
    std::string failure;           // one line naming what failed ("" when nothing did)
    std::string runtimeErrorLine;  // "" when none
    ScreenModel screen;            // the console's screen as the run left it
};

// Installs a console on terminal, port and options, runs flow and ends it
// as the program ends. Before each wait for a key or a delay the port is
// told to write out what it holds back (PortIo::idle). Every exception is
// caught: the terminal is restored and the result says what failed.
SessionResult RunSession(Terminal& terminal, PortIo& port, const std::function<void()>& flow,
                         const Options& options = {});

}  // namespace platform
