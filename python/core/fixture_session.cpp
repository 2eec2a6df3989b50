// SPDX-License-Identifier: MIT
// A fixture opened from Python: its session, calls and close.
#include "python/core/fixture_session.h"

#include <exception>
#include <utility>

#include "app/options.h"
#include "app/run_files.h"
#include "app/tool_info.h"
#include "lib/bus.h"
#include "lib/bus_address.h"
#include "lib/bus_check.h"
#include "lib/bus_recovery.h"
#include "lib/expander_address.h"
#include "lib/globals.h"
#include "lib/port.h"
#include "platform/hex.h"
#include "platform/program_end.h"
#include "platform/serial/device_check.h"

namespace pcfbench {

namespace {

// The module takes the scripted tool's options; it has no commands.
const app::ToolInfo kModuleInfo{"pcfbench", "The fixture from Python.", true, true};

// A stuck SDA or an open CTS makes every acknowledge look good: nothing is addressed then.
void RequireIdleBus() {
    if (const auto why = BusNotIdle()) throw BusNotIdleError(*why + "; check() names the likely cause");
}

// As the tty backend names the port: a device given alone, a COM port with its device.
std::string Where(const app::Options& o) {
    if (o.backend == app::Backend::Simulate) return "simulated fixture";
    if (!o.device.empty()) return o.device;
    return "COM" + std::to_string(o.port) + " (/dev/ttyS" + std::to_string(o.port - 1) + ")";
}

}  // namespace

FixtureSession::FixtureSession(const std::vector<std::string>& args) {
    const app::ParseResult parsed = app::ParseOptions(kModuleInfo, args);
    if (!parsed.options) throw UsageError(parsed.error);
    const app::Options& options = *parsed.options;
    // As in the tools: a trace that is another of the run's files would clobber it.
    if (const auto refused = app::CheckRunFiles(kModuleInfo, options)) {
        if (refused->usage) throw UsageError(refused->error);
        throw platform::TraceFailure(refused->error);
    }
    if (options.backend == app::Backend::Tty && !options.device.empty()) {
        if (const auto why = platform::CheckSerialDevice(options.device)) throw platform::PortFailure(*why);
    }
    bus_ = std::make_unique<app::BusSession>(options, 0, [this](platform::PortIo& top) {
        auto layer = std::make_unique<InterruptLayer>(top);
        layer_ = layer.get();
        return layer;
    });
    time_ = std::make_unique<FixtureTime>(bus_->stack().port(), bus_->stack().clockUs(), bus_->fixture());
    bus_->session().setTime(time_.get());
    where_ = Where(options);
    SessionScope current(bus_->session());
    UsePort(options.port);
    // Opening is the first register access: a port that cannot be had fails the open, not the first call.
    BusIdle();
}

FixtureSession::~FixtureSession() {
    try {
        close();
    } catch (...) {
        // Nobody is left to tell; close() is how a failure is seen.
    }
}

void FixtureSession::requireOpen() const {
    if (!bus_) throw ClosedFixture();
}

bool FixtureSession::run(bool takeCtrlC, const std::function<void()>& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireOpen();
    InterruptWatch watch(takeCtrlC);
    layer_->watch(&watch);
    time_->begin(watch);
    std::exception_ptr failure;
    bool interrupted = false;
    leaveLines_ = false;
    try {
        SessionScope current(bus_->session());
        // What Ctrl-C cut short is ended first, so this call starts on an idle bus.
        if (cutShort_) RecoverBus();
        cutShort_ = false;
        op();
    } catch (const Interrupted&) {
        // As after a signal in the tools: no line moves again, not even at the end.
        interrupted = leaveLines_ = cutShort_ = true;
    } catch (const platform::PortFailure&) {
        leaveLines_ = true;  // as after a failed port
        failure = std::current_exception();
    } catch (const platform::TraceFailure&) {
        leaveLines_ = true;  // the trace layer has switched them off
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    layer_->watch(nullptr);
    time_->end();
    // Between calls the program may be killed: what the trace holds is on disk.
    try {
        bus_->stack().port().idle();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return !interrupted;
}

void FixtureSession::write(uint8_t value) {
    RequireIdleBus();
    if (!ExpanderWrite(value))
        throw NoAnswer("write " + platform::Hex(value, 2) + ": no answer from the expander at " +
                       platform::Hex(ExpanderAddress, 2));
}

uint8_t FixtureSession::read() {
    RequireIdleBus();
    bool answered = false;
    const uint8_t value = ExpanderRead(&answered);
    if (!answered) throw NoAnswer("read: no answer from the expander at " + platform::Hex(ExpanderAddress, 2));
    return value;
}

std::vector<uint8_t> FixtureSession::scan(bool all) {
    std::vector<uint8_t> found;
    auto probe = [&](unsigned address) {
        RequireIdleBus();
        if (AddressAnswers(static_cast<uint8_t>(address))) found.push_back(static_cast<uint8_t>(address));
    };
    if (all) {
        for (unsigned a = kFirstDeviceAddress; a <= kLastDeviceAddress; ++a) probe(a);
    } else {
        for (const ExpanderAddressRange& range : kExpanderAddressRanges)
            for (unsigned a = range.first; a <= range.last; ++a) probe(a);
    }
    return found;
}

void FixtureSession::transfer(std::vector<BusMessage>& messages) {
    RequireIdleBus();
    const TransferResult result = Transfer(messages);
    if (result.ok) return;
    const BusMessage& failed = messages.at(result.failedMessage);
    const std::string byte =
        result.failedByte == 0 ? "its address byte" : "its data byte " + std::to_string(result.failedByte);
    throw NoAnswer("message " + std::to_string(result.failedMessage + 1) + " of " + std::to_string(messages.size()) +
                   " (" + (failed.read ? "read from " : "write to ") + platform::Hex(failed.address, 2) +
                   "): no answer to " + byte);
}

WiringReport FixtureSession::check() { return CheckWiring(bus_->options().settleUs); }

void FixtureSession::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!bus_) return;
    std::exception_ptr failure;
    if (!leaveLines_) {
        try {
            SessionScope current(bus_->session());
            if (bus_->options().keepLines)
                BusIdle();
            else
                LinesOff();  // as the tools end
        } catch (...) {
            failure = std::current_exception();
        }
    }
    try {
        bus_->stack().finish();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    bus_->session().setTime(nullptr);
    layer_ = nullptr;
    bus_.reset();
    time_.reset();
    closed_ = true;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace pcfbench
