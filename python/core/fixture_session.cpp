// SPDX-License-Identifier: MIT
// A fixture opened from Python: its service, calls and close.
#include "python/core/fixture_session.h"

#include <utility>

#include "app/options.h"
#include "app/tool_info.h"
#include "base/hex.h"
#include "lib/globals.h"
#include "python/core/owner_process.h"
#include "lib/script.h"

namespace pcfbench {

namespace {
// The module takes the scripted tool's options; it has no commands.
const app::ToolInfo kModuleInfo{"pcfbench", "The fixture from Python.", true, true};
}  // namespace

InheritedFixture::InheritedFixture(pid_t owner)
    : std::logic_error("the fixture belongs to process " + std::to_string(owner) +
                       ", which opened it; this process is its child (fork) and cannot use it: open a fixture of "
                       "its own here") {}

FixtureSession::FixtureSession(const std::vector<std::string>& args) : owner_(ThisProcess()) {
    const app::ParseResult parsed = app::ParseOptions(kModuleInfo, args);
    if (!parsed.options) throw UsageError(parsed.error);
    app::ServiceSetUp setUp;
    setUp.interrupted = [this] { return watch_.interrupted(); };
    setUp.wallClockBetweenCalls = true;
    setUp.idleAfterCall = true;
    bus_ = std::make_unique<app::BusService>(kModuleInfo, *parsed.options, std::move(setUp));
    time_ = std::make_unique<FixtureTime>(*bus_, watch_);
    bus_->session().setTime(time_.get());
    // Opening is the first register access: a port that cannot be had fails the open, not the first call.
    watch_.arm(false);
    bus_->open();
}

FixtureSession::~FixtureSession() {
    if (inherited()) {
        // The parent's port, trace and image: closing the copy would move its
        // lines, write its files and take its lock file. The copy is left as
        // it is, and the process's end lets go of its descriptors.
        static_cast<void>(bus_.release());
        static_cast<void>(time_.release());
        return;
    }
    try {
        close();
    } catch (...) {
        // Nobody is left to tell; close() is how a failure is seen.
    }
}

bool FixtureSession::inherited() const { return owner_ != ThisProcess(); }

bool FixtureSession::run(bool takeCtrlC, const std::function<void()>& op) {
    if (inherited()) throw InheritedFixture(owner_);
    if (bus_->closed()) throw ClosedFixture();
    watch_.arm(takeCtrlC);
    try {
        bus_->call(op);
    } catch (const BusError& e) {
        if (e.fault() == BusFault::Interrupted) return false;
        // A stuck SDA or an open CTS makes every acknowledge look good: nothing was addressed.
        if (e.fault() == BusFault::NotIdle)
            throw BusError(BusFault::NotIdle, std::string(e.what()) + "; check() names the likely cause");
        if (e.fault() == BusFault::CtsLag && e.lagUs) {
            BusError cured(BusFault::CtsLag, std::string(e.what()) + " (settle_us=" + std::to_string(e.settleUs) +
                                                 ", or fixture.settle = 'auto')");
            cured.lagUs = e.lagUs;
            cured.settleUs = e.settleUs;
            throw cured;
        }
        throw;
    }
    return true;
}

void FixtureSession::write(uint8_t value) {
    if (!bus_->write(value))
        throw BusError(BusFault::NoAnswer, "write " + platform::Hex(value, 2) + ": no answer from the expander at " +
                                               platform::Hex(ExpanderAddress, 2));
}

uint8_t FixtureSession::read() {
    const auto value = bus_->read();
    if (!value)
        throw BusError(BusFault::NoAnswer, "read: no answer from the expander at " + platform::Hex(ExpanderAddress, 2));
    return *value;
}

std::vector<uint8_t> FixtureSession::scan(const app::ScanRange& range) { return bus_->scan(range); }

app::RegisterValue FixtureSession::get(uint8_t address, std::optional<uint8_t> reg, app::RegisterModeWord mode,
                                       unsigned length) {
    return app::GetRegister(*bus_, address, reg, mode, length);
}

void FixtureSession::set(uint8_t address, uint8_t reg, app::RegisterModeWord mode, const std::vector<unsigned>& values) {
    app::SetRegister(*bus_, address, reg, mode, values);
}

std::vector<std::optional<uint16_t>> FixtureSession::dump(uint8_t address, app::RegisterModeWord mode, unsigned first,
                                                          unsigned last) {
    return app::DumpRegisters(*bus_, address, mode, first, last);
}

void FixtureSession::wait(unsigned ms) {
    if (WaitOrEnd(ms) != 0) throw BusError(BusFault::Interrupted, "interrupted");
}

app::WatchOutcome FixtureSession::watch(const app::WatchEnds& ends, unsigned intervalMs,
                                        std::vector<app::PinChange>& changes) {
    const app::WatchOutcome o = app::WatchPins(*bus_, ends, intervalMs, [&](const app::PinChange& c) {
        changes.push_back(c);
        return true;
    });
    if (o.end == app::WatchOutcome::End::Signal) throw BusError(BusFault::Interrupted, "interrupted");
    if (o.end == app::WatchOutcome::End::NoAnswer)
        throw BusError(BusFault::NoAnswer, "watch: no answer from the expander at " + platform::Hex(ExpanderAddress, 2));
    return o;
}

void FixtureSession::transfer(std::vector<BusMessage>& messages) {
    const TransferResult result = bus_->transfer(messages);
    if (result.ok()) return;
    const size_t at = result.stoppedAt.message, byte = result.stoppedAt.byte;
    const BusMessage& failed = messages.at(at);
    const std::string what = byte == 0 ? "its address byte" : "its data byte " + std::to_string(byte);
    throw BusError(BusFault::NoAnswer, "message " + std::to_string(at + 1) + " of " +
                                           std::to_string(messages.size()) + " (" +
                                           (failed.read ? "read from " : "write to ") +
                                           platform::Hex(failed.address, 2) + "): no answer to " + what);
}

void FixtureSession::smbus(smbus::Request& request) { bus_->smbus(request); }

WiringReport FixtureSession::check() {
    WiringReport report = bus_->check();
    // The settle it recommends is the fixture's from here on, as in a pcfbus session.
    if (report.ok) bus_->setSettleUs(report.settleUs);
    return report;
}

unsigned FixtureSession::settleUs() const { return bus_->settleUs(); }
void FixtureSession::setSettleUs(unsigned us) { bus_->setSettleUs(us); }

void FixtureSession::measureSettle() {
    if (!bus_->measureSettle())
        throw BusError(BusFault::CtsLag, "CTS did not follow DTR within " + std::to_string(kCtsGiveUpUs) +
                                             " us: CTS not connected, or the adapter too slow; check() says more");
}

void FixtureSession::close() {
    if (!inherited()) bus_->close();
}

bool FixtureSession::closed() const { return bus_->closed(); }

const std::string& FixtureSession::where() const { return bus_->where(); }

}  // namespace pcfbench
