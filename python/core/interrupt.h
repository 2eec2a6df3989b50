// SPDX-License-Identifier: MIT
// Ctrl-C while the bus runs without the GIL. Python's own SIGINT handler
// only notes the signal for the interpreter, which looks at it once the GIL
// is back; a call that holds the bus for seconds would run on. While such a
// call is in progress the process's SIGINT goes to a handler of ours that
// counts it and passes it on to Python's, and the port layer below ends the
// call at its next register access.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/serial/port_io.h"

namespace pcfbench {

// Thrown by InterruptLayer when Ctrl-C came during the call.
struct Interrupted {};

// One call that Ctrl-C may end. While at least one lives in the process,
// SIGINT is counted here before Python's handler sees it. take false: the
// signal is left alone (Python would not raise KeyboardInterrupt for it).
class InterruptWatch {
public:
    explicit InterruptWatch(bool take);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const;

private:
    bool taken_;
    uint64_t start_ = 0;  // the count of SIGINTs when the call began
};

// The outermost layer of a fixture's port: while a watch is set, a register
// access after Ctrl-C throws Interrupted instead of reaching the port, so
// the lines stay as the last access left them.
class InterruptLayer final : public platform::PortLayer {
public:
    using PortLayer::PortLayer;
    void watch(const InterruptWatch* watch) { watch_ = watch; }

    void out(uint16_t address, uint8_t value) override;
    uint8_t in(uint16_t address) override;

private:
    void stopIfInterrupted() const;
    const InterruptWatch* watch_ = nullptr;
};

}  // namespace pcfbench
