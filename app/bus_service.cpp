// SPDX-License-Identifier: MIT
// The bus service: one session on one port stack, its calls one at a time.
#include "app/bus_service.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "app/bus_session.h"
#include "app/run_files.h"
#include "base/program_end.h"
#include "base/hex.h"
#include "lib/bus.h"
#include "lib/bus_address.h"
#include "lib/bus_check.h"
#include "lib/bus_recovery.h"
#include "lib/cts_lag.h"
#include "lib/expander_address.h"
#include "lib/globals.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "platform/serial/device_check.h"

namespace app {

namespace {

// The outermost layer of the service's port: a call the caller asked to
// end stops at its next register access with BusError(Interrupted), so the
// lines stay as the last access left them. A command may take that as its
// own end (watch ended by Ctrl-C); the service knows the bus was cut short
// all the same.
class InterruptLayer final : public platform::PortLayer {
public:
    InterruptLayer(platform::PortIo& below, std::function<bool()> interrupted)
        : PortLayer(below), interrupted_(std::move(interrupted)) {}
    void out(uint16_t address, uint8_t value) override {
        stopIfAsked();
        PortLayer::out(address, value);
    }
    uint8_t in(uint16_t address) override {
        stopIfAsked();
        return PortLayer::in(address);
    }
    // A call begins (every access checked, nothing cut yet) or ends.
    void arm(bool on) {
        armed_ = on;
        if (on) cut = false;
    }
    bool cut = false;  // the call was stopped at an access

private:
    void stopIfAsked() {
        if (!armed_ || !interrupted_()) return;
        cut = true;
        throw BusError(BusFault::Interrupted, "interrupted");
    }
    std::function<bool()> interrupted_;
    bool armed_ = false;  // only inside a call
};

// As the tty backend names the port: a device given alone, a COM port with its device;
// an FTDI adapter as --ftdi names it.
std::string Where(const Options& o) {
    if (o.backend == Backend::Simulate) return "simulated fixture";
    if (o.backend == Backend::Ftdi) return o.ftdi.empty() ? "FTDI adapter" : "FTDI adapter " + o.ftdi;
    if (!o.device.empty()) return o.device;
    return "COM" + std::to_string(o.port) + " (/dev/ttyS" + std::to_string(o.port - 1) + ")";
}

// One range of addresses for every front end: the bus keeps the others for itself.
void RequireDeviceAddress(unsigned address, const std::string& which) {
    if (const char* use = ReservedAddressUse(address))
        throw BusError(BusFault::BadArgument, which + platform::Hex(address, 2) + " is reserved by the bus for " + use +
                                                  "; chips answer on 0x03..0x77");
}

// A stuck SDA or an open CTS makes every acknowledge look good: nothing is addressed then.
void RequireIdleBus() {
    if (const auto why = BusNotIdle()) throw BusError(BusFault::NotIdle, *why);
}

}  // namespace

bool ScanRange::contains(unsigned address) const {
    return address >= first && address <= last && (!expandersOnly || IsExpanderAddress(address));
}

struct BusService::Impl {
    Options options;
    ServiceSetUp setUp;
    std::string where;
    InterruptLayer* interrupts = nullptr;  // owned by bus, when the caller can interrupt
    std::unique_ptr<BusSession> bus;
    std::mutex mutex;
    bool inCall = false;
    bool touched = false;     // a call has run: the lines are the run's
    bool leaveLines = false;  // the lines stay as they stand at close
    bool cutShort = false;    // a call was interrupted and nothing has ended its transaction since
    std::atomic<bool> closed{false};  // read without the lock, as a property is

    BusSession& open() const;  // the session; throws ClosedService once closed
};

BusService::BusService(const ToolInfo& tool, const Options& options, ServiceSetUp setUp)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = options;
    s.setUp = std::move(setUp);
    // A trace that is another of the run's files would clobber it.
    if (const auto refused = CheckRunFiles(tool, options)) {
        if (refused->usage) throw UsageError(refused->error);
        throw platform::TraceFailure(refused->error);
    }
    if (options.backend == Backend::Tty && !options.device.empty()) {
        if (auto refused = platform::CheckSerialDevice(options.device)) throw *refused;
    }
    OuterLayer outer = nullptr;
    if (s.setUp.interrupted) {
        outer = [&s](platform::PortIo& top) {
            auto layer = std::make_unique<InterruptLayer>(top, s.setUp.interrupted);
            s.interrupts = layer.get();
            return layer;
        };
    }
    s.bus = std::make_unique<BusSession>(options, s.setUp.simHistory, outer);
    s.where = Where(options);
    SessionScope current(s.bus->session());
    UsePort(options.port);
    NoAnswerReaction = nullptr;  // the bus reports; the front ends say what it means
    if (s.setUp.wallClockBetweenCalls) s.bus->stack().clock().away();
}

BusService::~BusService() {
    try {
        close();
    } catch (...) {
        // Nobody is left to tell; close() is how a failure is seen.
    }
}

void BusService::call(const std::function<void()>& op) {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed) throw ClosedService();
    platform::Clock& clock = s.bus->stack().clock();
    if (s.setUp.wallClockBetweenCalls) clock.back();
    std::exception_ptr failure;
    {
        SessionScope current(s.bus->session());
        s.inCall = true;
        s.touched = true;
        if (s.interrupts != nullptr) s.interrupts->arm(true);
        bool lagged = false;
        try {
            // What an interrupt cut short is ended first, so this call starts on an idle bus.
            if (s.cutShort) RecoverBus();
            s.cutShort = false;
            s.leaveLines = false;
            op();
        } catch (const BusError& e) {
            lagged = e.fault() == BusFault::CtsLag;
            failure = std::current_exception();
        } catch (const platform::PortFailure&) {
            s.leaveLines = true;  // as after a failed port
            failure = std::current_exception();
        } catch (const platform::TraceFailure&) {
            s.leaveLines = true;  // the trace layer has switched them off
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (s.interrupts != nullptr) s.interrupts->arm(false);
        if (s.interrupts != nullptr && s.interrupts->cut) {
            // As after a signal in the tools: no line moves again, not even
            // at the end, unless the command took the signal as its own end.
            s.cutShort = true;
            s.leaveLines = failure != nullptr;
            if (s.setUp.recoverWhenInterrupted) {
                try {
                    RecoverBus();
                    s.cutShort = false;
                } catch (...) {
                    // The port failed under the recovery: the lines stay as they stand, and the signal ends the run.
                }
            }
        } else if (lagged) {
            failure = std::make_exception_ptr(LagFailure());
        }
        s.inCall = false;
    }
    if (s.setUp.idleAfterCall) {
        // Between calls the program may be killed: what the trace holds is on disk.
        try {
            s.bus->stack().port().idle();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (s.setUp.wallClockBetweenCalls) clock.away();
    if (failure) std::rethrow_exception(failure);
}

void BusService::open() {
    call([this] {
        // The first register access opens the port and takes its locks.
        BusIdle();
        if (impl_->bus->stack().measuresSettle()) measureSettle();
    });
}

unsigned BusService::settleUs() const { return impl_->open().stack().settle().settleUs(); }
void BusService::setSettleUs(unsigned us) { impl_->open().stack().settle().setSettleUs(us); }

std::optional<CtsLag> BusService::measureSettle() { return impl_->open().stack().measureCtsLag(true); }

BusError BusService::LagFailure() {
    const unsigned inUse = settleUs();
    const std::optional<CtsLag> lag = impl_->open().stack().measureCtsLag(false);
    const std::string head = "CTS lags the lines: it read SDA high where the master held it low, so nothing the "
                             "transaction read can be trusted";
    if (!lag) {
        BusError e(BusFault::CtsLag, head + "; CTS did not follow DTR within " + std::to_string(kCtsGiveUpUs) +
                                         " us: CTS not connected, or the adapter too slow");
        return e;
    }
    // A change that showed at the first read still lagged this transaction:
    // the lag is up to that read's time, which is what a settle then covers.
    const unsigned cure = std::max(lag->atOnce ? static_cast<unsigned>(lag->lagUs) : SettleFor(*lag), inUse + 10);
    BusError e(BusFault::CtsLag, head + "; CTS follows DTR after " + std::to_string(lag->lagUs) + " us, and the settle is " +
                                     std::to_string(inUse) + " us: a settle of " + std::to_string(cure) + " us cures it");
    e.lagUs = lag->lagUs;
    e.settleUs = cure;
    return e;
}

bool BusService::write(uint8_t value) {
    RequireIdleBus();
    return ExpanderWrite(value);
}

std::optional<uint8_t> BusService::read() {
    RequireIdleBus();
    bool answered = false;
    const uint8_t value = ExpanderRead(&answered);
    if (!answered) return std::nullopt;
    return value;
}

std::vector<uint8_t> BusService::scan(ScanRange range, std::vector<uint8_t>* found) {
    std::vector<uint8_t> mine;
    std::vector<uint8_t>& answered = found != nullptr ? *found : mine;
    answered.clear();
    for (unsigned a = 0; a <= 0x7F; ++a) {
        if (!range.contains(a)) continue;
        RequireIdleBus();
        if (AddressAnswers(static_cast<uint8_t>(a))) answered.push_back(static_cast<uint8_t>(a));
    }
    return answered;
}

WiringReport BusService::check() { return CheckWiring(settleUs()); }

TransferResult BusService::transfer(std::vector<BusMessage>& messages) {
    CheckMessages(messages);
    for (size_t m = 0; m < messages.size(); ++m)
        RequireDeviceAddress(messages[m].address, "message " + std::to_string(m + 1) + ": ");
    RequireIdleBus();
    return Transfer(messages);
}

void BusService::smbus(smbus::Request& request) {
    if (request.address > 0x7F)
        throw BusError(BusFault::BadArgument, platform::Hex(request.address, 2) + " is not a 7-bit address");
    RequireDeviceAddress(request.address, "");
    smbus::Run(request, [this](std::vector<BusMessage>& messages) { return transfer(messages); });
}

std::optional<std::string> BusService::recover() {
    RecoverBus();
    return BusNotIdle();
}

void BusService::leaveLines() { impl_->leaveLines = true; }

void BusService::close() {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed) return;
    s.closed = true;
    std::exception_ptr failure;
    if (s.touched && !s.leaveLines) {
        try {
            SessionScope current(s.bus->session());
            if (s.options.keepLines) BusIdle();
            else LinesOff();  // as the tools end
        } catch (...) {
            failure = std::current_exception();
        }
    }
    try {
        s.bus->stack().finish();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    s.bus->session().setTime(nullptr);
    // The port and its locks go now, not when the caller lets go of the service.
    s.bus.reset();
    if (failure) std::rethrow_exception(failure);
}

bool BusService::closed() const { return impl_->closed; }
const Options& BusService::options() const { return impl_->options; }
const std::string& BusService::where() const { return impl_->where; }
BusSession& BusService::Impl::open() const {
    if (!bus) throw ClosedService();
    return *bus;
}

Session& BusService::session() { return impl_->open().session(); }
platform::Clock& BusService::clock() { return impl_->open().stack().clock(); }
platform::SimFixture* BusService::fixture() { return impl_->open().fixture(); }
void BusService::idle() { impl_->open().stack().port().idle(); }

}  // namespace app
