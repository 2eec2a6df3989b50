// SPDX-License-Identifier: MIT
// The line trace: the port's lines as the backend drove them, written as a
// Value Change Dump for logic-analyser software to show and decode.
//
// Besides the port's own lines the dump carries the bus wires SCL (RTS) and
// SDA. The simulated fixture knows its wires. On real hardware SDA is the
// master's knowledge of it: low while DTR pulls it low; while DTR releases
// it, the level CTS read in that clock period, which the slave drove from
// the clock's falling edge on (high where nothing was read). A period's
// changes are held back until its read is known, so the level is in place
// before the rising edge where a decoder samples it.
//
// The file is created at the first access, once the port below is open and
// locked: a run that cannot take its port leaves an existing file as it was.
// A complete dump gets its GTKWave save file, when it is to have one.
//
// A backend that sends line states without the registers (an FTDI
// adapter's bit-bang streams) hands them in as a LineRecorder, with their
// times; they are recorded as the register accesses would be.
#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/serial/backends.h"
#include "platform/serial/bus_wiring.h"
#include "platform/serial/gtkw_writer.h"
#include "platform/serial/line_recorder.h"
#include "platform/serial/vcd_writer.h"

namespace platform {

namespace {

enum Wire { kDtr, kRts, kTxd, kCts, kSda, kScl, kWires };

class TracingPort final : public PortLayer, public LineRecorder {
public:
    TracingPort(PortIo& below, std::string file, Clock& clock, const LineProbe* bus, std::string saveFile)
        : PortLayer(below), file_(std::move(file)), saveFile_(std::move(saveFile)), clock_(clock), bus_(bus) {
        // Real lines are unknown until first driven; the simulated ones are known.
        for (int w = 0; w < kWires; ++w) level_[w] = (bus_ != nullptr && w != kCts) ? levelOf(static_cast<Wire>(w)) : -1;
        origin_ = clock_.nowUs();
    }

    ~TracingPort() override {
        try {
            complete();
        } catch (...) {
            // Destroyed without close(), as when a run ends by an exception:
            // that exception is the failure reported.
        }
    }

    // Between transactions, where the tools wait: the clock period in
    // progress read nothing, so what it holds back can go out.
    void idle() override {
        if (writer_) {
            endPeriod();
            writer_->flush();
        }
        PortLayer::idle();
    }

    // The port is taken, so the run goes ahead: now the file may be created.
    void open(uint16_t address) override {
        if (writer_) return;
        try {
            PortLayer::open(address);
        } catch (...) {
            portFailed_ = true;
            throw;
        }
        // No line of ours is driven yet: a file that fails now switches none off.
        const std::vector<std::string> names{"dtr", "rts", "txd", "cts", "sda", "scl"};
        writer_.emplace(file_, "serial port lines; txd 1 = mark, 0 = space (break)", names,
                        std::vector<int>(level_, level_ + kWires), [this] { linesOff(); });
    }

    void close() override {
        complete();
        PortLayer::close();
    }

    void out(uint16_t address, uint8_t value) override {
        open(address);
        access(address, [&] { PortLayer::out(address, value); });  // a refused write changed nothing: nothing to record
        const uint64_t t = now();
        switch (RegisterOffset(address)) {
            case kModemControl: modemControl(t, value); break;
            case kLineControl:
                line(t, kTxd, (value & wiring::kTxdSpace) == 0);
                break;
            default:
                break;
        }
        followBus(t);
    }

    uint8_t in(uint16_t address) override {
        open(address);
        const uint8_t value = access(address, [&] { return PortLayer::in(address); });
        const uint64_t t = now();
        if (RegisterOffset(address) == kModemStatus) modemStatus(t, value);
        followBus(t);
        return value;
    }

    // Line states the backend sent past the registers; before the file
    // exists nothing of the run has happened yet.
    void linesSet(uint64_t ns, uint8_t modemControlValue) override {
        if (writer_) modemControl(stamp(ns / 1000u), modemControlValue);
    }
    void statusSampled(uint64_t ns, uint8_t modemStatusValue) override {
        if (writer_) modemStatus(stamp(ns / 1000u), modemStatusValue);
    }

private:
    struct Change {
        uint64_t t;
        Wire wire;
        bool high;
    };

    // The dump's end: what is still held back goes in, then the closing timestamp.
    void complete() {
        if (!writer_) return;  // the run never went ahead: no file
        endPeriod();
        uint64_t end = writer_->lastTime() + 1;
        try {
            end = std::max(end, now());
        } catch (...) {
            // The dump still closes when the clock fails during an unwind.
        }
        const bool whole = writer_->isOpen();  // not failed, not closed before
        writer_->close(end);
        if (whole && !saveFile_.empty()) WriteGtkwSaveFile(saveFile_, file_, end);
    }

    // An access of the port below, which is where the lines must go off
    // when the file fails; after a failure of the port itself they stay.
    template <class Access>
    std::invoke_result_t<Access> access(uint16_t address, Access call) {
        base_ = PortBaseOf(address);
        try {
            return call();
        } catch (...) {
            portFailed_ = true;
            throw;
        }
    }

    // The file failed: the lines of the port in use go off, written past the trace.
    void linesOff() {
        if (base_ == 0 || portFailed_) return;
        try {
            below().out(static_cast<uint16_t>(base_ + kModemControl), 0);
            below().out(static_cast<uint16_t>(base_ + kLineControl), 0);
        } catch (...) {
            // The trace's failure is the one reported; the port's is secondary.
        }
    }

    uint64_t now() { return stamp(clock_.nowUs()); }

    // A time of the clock as the dump's: from the wrapper's making, never
    // before what is recorded already.
    uint64_t stamp(uint64_t clockUs) {
        last_ = std::max(last_, clockUs >= origin_ ? clockUs - origin_ : 0);
        return last_;
    }

    void modemControl(uint64_t t, uint8_t value) {
        // The clock falls first: a falling edge begins a new clock period.
        const BusLines lines = LinesOf(value);
        if (bus_ == nullptr && lineIs(kRts, true) && !lines.scl) endPeriod();
        line(t, kDtr, lines.sda);
        line(t, kRts, lines.scl);
    }

    void modemStatus(uint64_t t, uint8_t value) {
        const bool cts = SdaReadsHigh(value);
        line(t, kCts, cts);
        // Only a released line shows what the slave drives.
        if (bus_ == nullptr && !readLevel_ && lineIs(kDtr, true)) {
            readLevel_ = cts;
            flush();
        }
    }

    int levelOf(Wire w) const {
        switch (w) {
            case kDtr: return bus_->dtr();
            case kRts: return bus_->rts();
            case kTxd: return !bus_->txdSpace();
            case kSda: return bus_->sda();
            case kScl: return bus_->scl();
            default: return -1;
        }
    }

    // The level a port line was last given, held back or not.
    bool lineIs(Wire w, bool high) const {
        for (auto c = held_.rbegin(); c != held_.rend(); ++c)
            if (c->wire == w) return c->high == high;
        return level_[w] == (high ? 1 : 0);
    }

    void followBus(uint64_t t) {
        if (bus_ == nullptr) return;
        set(t, kSda, bus_->sda());
        set(t, kScl, bus_->scl());
    }

    // A change of a port line; on hardware it waits with the rest of its
    // clock period until the period's read level is known.
    void line(uint64_t t, Wire w, bool high) {
        if (bus_ != nullptr) {
            set(t, w, high);
        } else if (!readLevel_) {
            held_.push_back({t, w, high});
        } else {
            show(t, w, high);
        }
    }

    // A port line and the bus wires that follow from it.
    void show(uint64_t t, Wire w, bool high) {
        set(t, w, high);
        if (w == kRts) set(t, kScl, high);
        if (level_[kDtr] >= 0) set(t, kSda, level_[kDtr] == 1 && *readLevel_);
    }

    void flush() {
        for (const Change& c : held_) show(c.t, c.wire, c.high);
        held_.clear();
    }

    // The period ends at the clock's falling edge (or with the trace): where
    // nothing was read, the released line was high. A new period begins.
    void endPeriod() {
        if (bus_ != nullptr) return;
        if (!readLevel_) {
            readLevel_ = true;
            flush();
        }
        readLevel_.reset();
    }

    void set(uint64_t t, Wire w, bool high) {
        const int level = high ? 1 : 0;
        if (level_[w] == level) return;
        level_[w] = level;
        writer_->change(t, w, level);
    }

    std::string file_;
    std::string saveFile_;  // "": none
    Clock& clock_;
    const LineProbe* bus_;
    std::optional<VcdWriter> writer_;
    uint64_t origin_ = 0;
    uint64_t last_ = 0;  // the latest time recorded
    int level_[kWires] = {};
    std::optional<bool> readLevel_;  // of the current clock period, once known
    std::vector<Change> held_;       // the current period's changes until then
    uint16_t base_ = 0;              // the port last accessed; 0: none yet
    bool portFailed_ = false;
};

}  // namespace

std::unique_ptr<PortIo> MakeTracingPort(PortIo& below, const std::string& file, Clock& clock, const LineProbe* bus,
                                        const std::string& saveFile) {
    return std::make_unique<TracingPort>(below, file, clock, bus, saveFile);
}

}  // namespace platform
