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
// settle, pacing. Destroying it completes the trace.
class PortStack {
public:
    PortIo& port() { return *top_; }
    SimFixture* fixture() { return sim_.get(); }  // nullptr on real hardware
    // Microseconds as the lines see them: the fixture's virtual time, or the monotonic clock.
    std::function<uint64_t()> clockUs() const;

private:
    friend PortStack BuildPortStack(const Options& options);
    std::unique_ptr<SimFixture> sim_;
    std::unique_ptr<PortIo> hardware_;
    std::unique_ptr<PortIo> trace_;
    std::unique_ptr<PortIo> settle_;
    std::unique_ptr<PortIo> paced_;
    PortIo* top_ = nullptr;
};

// Throws PortFailure when the backend cannot be had, TraceError when the
// trace file cannot be created.
struct TraceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
PortStack BuildPortStack(const Options& options);

struct SessionResult {
    int exitCode = 0;
    std::string failure;           // one line naming what failed ("" when nothing did)
    std::string runtimeErrorLine;  // "" when none
    ScreenModel screen;            // the console's screen as the run left it
};

// Installs a console on terminal, port and options, runs flow and ends it
// as the program ends. Every exception is caught: the terminal is restored
// and the result says what failed.
SessionResult RunSession(Terminal& terminal, PortIo& port, const std::function<void()>& flow,
                         const Options& options = {});

}  // namespace platform
