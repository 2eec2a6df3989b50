// SPDX-License-Identifier: MIT
// One fixture opened from Python: the bus service on options given as on
// the command line, with the module's time and a Ctrl-C watch. Calls come
// from any Python thread, one at a time on one fixture (the service's
// lock); each makes the session current on its thread while it runs, so two
// fixtures run side by side. A fixture belongs to the process that opened
// it: in a child made by fork() it moves no line and writes no file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "app/pin_watch.h"
#include "app/registers.h"
#include "python/core/fixture_time.h"
#include "python/core/interrupt.h"

namespace pcfbench {

using app::UsageError;

using ClosedFixture = app::ClosedService;

// A call on a fixture that another process opened (this one is its child).
struct InheritedFixture : std::logic_error {
    explicit InheritedFixture(pid_t owner);
};

class FixtureSession {
public:
    // args: the options as on the pcfbus command line. Opens the port and
    // sets the bus idle. Throws UsageError, PortFailure, TraceFailure.
    explicit FixtureSession(const std::vector<std::string>& args);
    // Closes the fixture quietly if close() was not called; in a child
    // made by fork(), lets go of its copy without a word to the port or a file.
    ~FixtureSession();
    FixtureSession(const FixtureSession&) = delete;
    FixtureSession& operator=(const FixtureSession&) = delete;

    // Runs op on the bus service, after any call in progress on it from
    // another thread. takeCtrlC: Ctrl-C ends op at its next register access
    // (the lines stay as they are); false then, and the next call first
    // ends the transaction it cut short. Throws ClosedFixture,
    // InheritedFixture, BusError, and whatever op throws.
    bool run(bool takeCtrlC, const std::function<void()>& op);

    // The bus work, each only inside run(). Before each START the bus must
    // be idle: BusError(NotIdle) otherwise. A byte nobody acknowledged is
    // BusError(NoAnswer) naming it.
    void write(uint8_t value);  // the expander's pins
    uint8_t read();
    std::vector<uint8_t> scan(const app::ScanRange& range);
    WiringReport check();
    // One combined transfer; the read messages' data filled in. Throws
    // BusError(BadArgument) before the bus is touched for a bad message.
    void transfer(std::vector<BusMessage>& messages);
    void smbus(smbus::Request& request);
    // The register access of pcfbus get, set and dump (app/registers.h).
    app::RegisterValue get(uint8_t address, std::optional<uint8_t> reg, app::RegisterModeWord mode, unsigned length);
    void set(uint8_t address, uint8_t reg, app::RegisterModeWord mode, const std::vector<unsigned>& values);
    std::vector<std::optional<uint16_t>> dump(uint8_t address, app::RegisterModeWord mode, unsigned first, unsigned last);
    // A pause of ms milliseconds, in which a simulated fixture's time
    // passes; Ctrl-C ends it (BusError Interrupted).
    void wait(unsigned ms);
    // The pins watched as pcfbus watch does; the changes, and how it ended
    // (a signal as BusError Interrupted, an expander that does not answer
    // as BusError NoAnswer).
    app::WatchOutcome watch(const app::WatchEnds& ends, unsigned intervalMs, std::vector<app::PinChange>& changes);
    // The settle before each CTS read; measureSettle (inside run()) takes
    // the one the adapter needs now, BusError(CtsLag) when CTS did not follow.
    unsigned settleUs() const;
    void setSettleUs(unsigned us);
    void measureSettle();

    // The lines off (or the bus idle with keep_lines), unless the last call
    // was ended by Ctrl-C or a failed port; then the trace completed and the
    // port released. Again, or in a child made by fork(): nothing. Throws
    // PortFailure, TraceFailure.
    void close();
    bool closed() const;
    // "simulated fixture", the device, or the COM port and its device.
    const std::string& where() const;

private:
    bool inherited() const;

    pid_t owner_;  // the process that opened it
    InterruptWatch watch_;
    std::unique_ptr<app::BusService> bus_;
    std::unique_ptr<FixtureTime> time_;
};

}  // namespace pcfbench
