// The line trace: the port's lines as the backend drove them, written as a
// Value Change Dump for logic-analyser software to show and decode.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/serial/backends.h"
#include "platform/serial/sim_fixture.h"
#include "platform/serial/vcd_writer.h"

namespace platform {

namespace {

// The bus wires come last: a trace of real hardware has only the first four.
enum Wire { kDtr, kRts, kTxd, kCts, kSda, kScl, kWires };

class TracingPort final : public PortIo {
public:
    TracingPort(PortIo& inner, const std::string& file, std::function<uint64_t()> clockUs, const SimFixture* bus)
        : inner_(inner), clockUs_(std::move(clockUs)), bus_(bus) {
        const int wires = bus ? kWires : kSda;
        // Real lines are unknown until first driven; the simulated ones are known.
        for (int w = 0; w < wires; ++w) level_[w] = (bus_ != nullptr && w != kCts) ? levelOf(static_cast<Wire>(w)) : -1;
        const std::vector<std::string> names{"dtr", "rts", "txd", "cts", "sda", "scl"};
        origin_ = clockUs_();
        writer_.emplace(file, "serial port lines; txd 1 = mark, 0 = space (break)",
                        std::vector<std::string>(names.begin(), names.begin() + wires),
                        std::vector<int>(level_, level_ + wires), [this] { linesOff(); });
    }

    ~TracingPort() override {
        try {
            close();
        } catch (...) {
            // Destroyed without close(), as when a run ends by an exception:
            // that exception is the failure reported.
        }
    }

    void idle() override {
        writer_->flush();
        inner_.idle();
    }

    void close() override {
        uint64_t end = writer_->lastTime() + 1;
        try {
            end = std::max(end, now());
        } catch (...) {
            // The dump still closes when the clock fails during an unwind.
        }
        writer_->close(end);
    }

    void out(uint16_t address, uint8_t value) override {
        below(address, [&] { inner_.out(address, value); });  // a refused write changed nothing: nothing to record
        const uint64_t t = now();
        switch (RegisterOffset(address)) {
            case kModemControl:
                set(t, kDtr, (value & kMcrDtr) != 0);
                set(t, kRts, (value & kMcrRts) != 0);
                break;
            case kLineControl:
                set(t, kTxd, (value & kLcrBreak) == 0);
                break;
            default:
                break;
        }
        followBus(t);
    }

    uint8_t in(uint16_t address) override {
        const uint8_t value = below(address, [&] { return inner_.in(address); });
        const uint64_t t = now();
        if (RegisterOffset(address) == kModemStatus) set(t, kCts, (value & kMsrCts) != 0);
        followBus(t);
        return value;
    }

private:
    // An access of the port below, which is where the lines must go off
    // when the file fails; after a failure of the port itself they stay.
    template <class Access>
    std::invoke_result_t<Access> below(uint16_t address, Access access) {
        base_ = PortBaseOf(address);
        try {
            return access();
        } catch (...) {
            portFailed_ = true;
            throw;
        }
    }

    // The file failed: the lines of the port in use go off, written past the trace.
    void linesOff() {
        if (base_ == 0 || portFailed_) return;
        try {
            inner_.out(static_cast<uint16_t>(base_ + kModemControl), 0);
            inner_.out(static_cast<uint16_t>(base_ + kLineControl), 0);
        } catch (...) {
            // The trace's failure is the one reported; the port's is secondary.
        }
    }

    uint64_t now() const {
        const uint64_t t = clockUs_();
        return t >= origin_ ? t - origin_ : 0;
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

    void followBus(uint64_t t) {
        if (bus_ == nullptr) return;
        set(t, kSda, bus_->sda());
        set(t, kScl, bus_->scl());
    }

    void set(uint64_t t, Wire w, bool high) {
        const int level = high ? 1 : 0;
        if (level_[w] == level) return;
        level_[w] = level;
        writer_->change(t, w, level);
    }

    PortIo& inner_;
    std::function<uint64_t()> clockUs_;
    const SimFixture* bus_;
    std::optional<VcdWriter> writer_;
    uint64_t origin_ = 0;
    int level_[kWires] = {};
    uint16_t base_ = 0;  // the port last accessed; 0: none yet
    bool portFailed_ = false;
};

}  // namespace

std::unique_ptr<PortIo> MakeTracingPort(PortIo& inner, const std::string& file,
                                        std::function<uint64_t()> clockUs,
                                        const SimFixture* bus) {
    return std::make_unique<TracingPort>(inner, file, std::move(clockUs), bus);
}

}  // namespace platform
