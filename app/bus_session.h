// SPDX-License-Identifier: MIT
// A bus session as one object: the options of a run, the port stack built
// from them (with the simulated fixture, if any, and its clock), and the
// tool library's session on that stack with its globals. Two of them drive
// two fixtures from one process, each with its own state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "app/options.h"
#include "app/port_stack.h"
#include "lib/session.h"

namespace app {

// A layer of the caller's over the whole stack, made from the stack's top.
using OuterLayer = std::function<std::unique_ptr<platform::PortIo>(platform::PortIo& top)>;

class BusSession {
public:
    // Throws PortFailure when the backend cannot be had, TraceFailure when
    // the trace file cannot be created. The expander address starts as
    // the options give it. With outer, the session runs on that layer.
    explicit BusSession(const Options& options, size_t simHistory = 0, const OuterLayer& outer = nullptr);
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    const Options& options() const { return options_; }
    PortStack& stack() { return stack_; }
    Session& session() { return session_; }
    platform::SimFixture* fixture() { return stack_.fixture(); }
    // Where no --settle was given and the port can lag: the settle is
    // measured right after the run's first BusIdle, the idle bus an
    // expander tool starts its transactions from.
    void measureSettleAtFirstIdle();

private:
    Options options_;
    PortStack stack_;
    std::unique_ptr<platform::PortIo> outer_;
    Session session_;
};

}  // namespace app
