// SPDX-License-Identifier: MIT
// The one bus service behind every front end that is not a screen tool:
// pcfbus, the Python module and the i2c-dev node. It opens the port the
// options name (the run's files checked, the port taken and locked, the bus
// idle), runs each bus call one at a time on its own session with the idle
// check before every START, recovers the bus after a call that was cut
// short, and ends with the lines as the options say. Faults come out as
// BusError (lib/bus_fault.h), whatever the backend.
//
// The header names nothing of the platform below it, so a front end built
// on it stays in its own layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/bus_fault.h"
#include "base/bus_master.h"
#include "lib/cts_lag.h"
#include "lib/session.h"
#include "lib/smbus.h"
#include "lib/wiring.h"

namespace platform {
class Clock;
class SimFixture;
}  // namespace platform

namespace app {

// Which addresses a scan probes: first..last, perhaps only the expanders'
// among them.
constexpr unsigned kScanAllFirst = 0x08;
constexpr unsigned kScanAllLast = 0x77;
struct ScanRange {
    unsigned first = kScanAllFirst;
    unsigned last = kScanAllLast;
    bool expandersOnly = false;  // only the addresses a PCF8574 or PCF8574A may have
    bool contains(unsigned address) const;
};
// The expanders' ranges, 0x20..0x27 and 0x38..0x3F.
constexpr ScanRange kScanExpanders{0x20, 0x3F, true};
// Every address a chip may have bar the command-line I2C tools' reserved ones.
constexpr ScanRange kScanAll{};

// The options are not valid; the message is the command line's, naming the option.
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// A call on a service that is closed.
struct ClosedService : std::logic_error {
    ClosedService() : std::logic_error("I/O operation on a closed fixture") {}
};

struct ServiceSetUp {
    // How much history a simulated fixture keeps (tests that read it ask).
    size_t simHistory = 0;
    // Consulted at every register access of a call: true ends the call
    // there with BusError(Interrupted), the lines as they stand; the next
    // call recovers the bus first (or this one at once, below), and close()
    // moves no line. A command may catch the error as its own end; the call
    // then returns as the command does. A transaction whose START found CTS
    // behind the lines fails with BusError(CtsLag), its lag measured then
    // and the settle that cures it in the error's lagUs and settleUs.
    std::function<bool()> interrupted = nullptr;
    // A call cut short by interrupted ends the bus at once with the usual
    // recovery (the clock pulsed while a chip holds SDA, then a STOP), for
    // a caller that makes no next call: a tool that ends on a signal.
    bool recoverWhenInterrupted = false;
    // The caller is away between calls for as long as it likes (a Python
    // program): a simulated fixture's time follows the wall clock then, as
    // a real fixture's would. A script's commands follow one another at
    // once, as on a bus that never waits for its next command.
    bool wallClockBetweenCalls = false;
    // Between calls the trace is written out, for a caller that may be
    // killed between them.
    bool idleAfterCall = false;
};

class BusService {
public:
    // Checks the run's files and the device, and builds the port stack;
    // nothing is opened yet. Throws UsageError for files a run cannot have
    // together, PortFailure or TraceFailure naming the device or the file
    // and the reason.
    BusService(const ToolInfo& tool, const Options& options, ServiceSetUp setUp = {});
    // Closes quietly if close() was not called.
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Runs op with the service's session current on this thread, after any
    // call in progress on it from another thread. What a call cut short
    // left on the bus is ended first (RecoverBus). Throws BusError for
    // what failed on the bus or the port, and whatever op throws.
    void call(const std::function<void()>& op);

    // Opens the port (locks, the trace file) and sets the bus idle: the
    // first register access, so a port that cannot be had fails here. With
    // no --settle given, on a port that can lag, the settle is measured.
    void open();

    // The settle before each CTS read, in microseconds (0: none).
    unsigned settleUs() const;
    void setSettleUs(unsigned us);
    // Only inside call(): how late CTS follows DTR now, with the settle
    // that covers it taken for the run; nullopt (the settle as it was) when
    // CTS did not follow at all.
    std::optional<CtsLag> measureSettle();

    // The bus work, each only inside call(). The idle check runs before each START.
    // The expander at the session's ExpanderAddress: true when every byte
    // was acknowledged; the read's value, or nullopt when its address was not.
    bool write(uint8_t value);
    std::optional<uint8_t> read();
    // The addresses that answered, in order; found is filled as it goes,
    // so a scan cut short by a bus that is not idle says what it found.
    std::vector<uint8_t> scan(ScanRange range, std::vector<uint8_t>* found = nullptr);
    WiringReport check();
    // One combined transfer: the messages checked (BadArgument, also for an
    // address outside 0x03..0x77, which the bus keeps for itself) and run.
    // A NAK is in the result, not thrown: each front end words it. Throws
    // BusError(NotIdle) as every START below does, with the reason in words.
    TransferResult transfer(std::vector<BusMessage>& messages);
    // One SMBus transaction (smbus::Run on transfer()), its address in
    // 0x03..0x77 as there; throws its faults.
    void smbus(smbus::Request& request);
    // The bus's usual recovery: the clock pulsed (up to nine times) while a
    // chip holds SDA low, then a STOP; then the idle check. Why the bus is
    // still not idle, or nullopt.
    std::optional<std::string> recover();

    // The lines stay as they stand at close (the run was ended by a signal).
    void leaveLines();
    // The lines as the run ends them (off, or idle with --keep-lines)
    // unless they were left to stand (leaveLines, a call interrupted, a
    // failed port) or never touched; then the trace
    // completed and the image written. Again: nothing. Throws PortFailure
    // or TraceFailure when a file cannot be written or the port fails. The
    // port and its locks are released: session(), clock() and fixture()
    // throw ClosedService from here on.
    void close();
    bool closed() const;

    const Options& options() const;
    // "simulated fixture", the device, or the COM port and its device.
    const std::string& where() const;
    // The session, for a front end's own time (setTime) and its globals.
    Session& session();
    // The port stack's clock, for that time.
    platform::Clock& clock();
    // Writes out what the port holds back (the trace), before a wait.
    void idle();
    // The simulated fixture under the port, for tests that add to it; nullptr on real lines.
    platform::SimFixture* fixture();

private:
    // The failure of a transaction whose START found CTS lagging, measured now.
    BusError LagFailure();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace app
