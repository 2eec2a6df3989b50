// SPDX-License-Identifier: MIT
// One fixture opened from Python: a bus session built from options given as
// on the command line, with the module's clock and a Ctrl-C layer over its
// port. Calls come from any Python thread, one at a time on one fixture;
// each makes the session current on its thread while it runs, so two
// fixtures run side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/bus_session.h"
#include "lib/transfer.h"
#include "lib/wiring.h"
#include "python/core/fixture_time.h"
#include "python/core/interrupt.h"

namespace pcfbench {

// The options are not valid; the message is the command line's, naming the option.
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// A call on a fixture that is closed.
struct ClosedFixture : std::logic_error {
    ClosedFixture() : std::logic_error("I/O operation on a closed fixture") {}
};
// A device did not acknowledge its address or a byte.
struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The bus was not idle before a START: nothing was addressed.
struct BusNotIdleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FixtureSession {
public:
    // args: the options as on the pcfbus command line. Opens the port and
    // sets the bus idle. Throws UsageError, PortFailure, TraceFailure.
    explicit FixtureSession(const std::vector<std::string>& args);
    // Closes the fixture quietly if close() was not called.
    ~FixtureSession();
    FixtureSession(const FixtureSession&) = delete;
    FixtureSession& operator=(const FixtureSession&) = delete;

    // Runs op with this fixture's session current on this thread, after
    // any call in progress on it from another thread. takeCtrlC: Ctrl-C
    // ends op at its next register access (the lines stay as they are);
    // false then, and the next call first ends the transaction it cut
    // short (RecoverBus). Throws ClosedFixture, and whatever op throws.
    bool run(bool takeCtrlC, const std::function<void()>& op);

    // The bus work, each only inside run(). Before each START the bus must
    // be idle, as pcfbus checks it: BusNotIdleError otherwise.
    void write(uint8_t value);    // the expander's pins
    uint8_t read();
    std::vector<uint8_t> scan(bool all);  // all: every device address 0x03..0x77, not only the expanders'
    WiringReport check();
    // One combined transfer; the read messages' data filled in. Throws
    // NoAnswer naming the message and the byte nobody acknowledged, and
    // std::invalid_argument (before the bus is touched) for a bad message.
    void transfer(std::vector<BusMessage>& messages);

    // The lines off (or the bus idle with keep_lines), unless the last call
    // was ended by Ctrl-C; then the trace completed and the port released.
    // Again: nothing. Throws PortFailure, TraceFailure.
    void close();
    bool closed() const { return closed_; }  // without waiting for a call in progress
    // "simulated fixture", the device, or the COM port and its device.
    const std::string& where() const { return where_; }

private:
    void requireOpen() const;

    std::mutex mutex_;
    std::atomic<bool> closed_{false};
    InterruptLayer* layer_ = nullptr;  // owned by bus_
    std::unique_ptr<app::BusSession> bus_;
    std::unique_ptr<FixtureTime> time_;
    std::string where_;
    bool leaveLines_ = false;  // the last call was ended by Ctrl-C or a failed port
    bool cutShort_ = false;    // Ctrl-C ended a call, and no call has ended its transaction since
};

}  // namespace pcfbench
