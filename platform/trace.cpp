// The line trace: a Value Change Dump of the port's lines as the backend
// drove them, for logic-analyser software to show and decode.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/backends.h"
#include "platform/sim_fixture.h"

namespace platform {

namespace {

uint16_t Offset(uint16_t address) { return address & 7; }  // every COM base is a multiple of 8

// The bus wires come last: a trace of real hardware has only the first four.
enum Wire { kDtr, kRts, kTxd, kCts, kSda, kScl, kWires };
constexpr const char* kWireNames[kWires] = {"dtr", "rts", "txd", "cts", "sda", "scl"};
constexpr char kWireIds[kWires] = {'!', '"', '#', '$', '%', '&'};

class TracingPort final : public PortIo {
public:
    TracingPort(PortIo& inner, const std::string& file, std::function<uint64_t()> clockUs,
                const SimFixture* bus)
        : inner_(inner), clockUs_(std::move(clockUs)), bus_(bus), wires_(bus ? kWires : kSda) {
        out_.open(file, std::ios::out | std::ios::trunc);
        if (!out_) {
            throw std::runtime_error("cannot create the trace file " + file + ": " +
                                     std::strerror(errno));
        }
        origin_ = clockUs_();
        out_ << "$comment serial port lines; txd 1 = mark, 0 = space (break) $end\n"
             << "$timescale 1 us $end\n"
             << "$scope module port $end\n";
        for (int w = 0; w < wires_; ++w)
            out_ << "$var wire 1 " << kWireIds[w] << ' ' << kWireNames[w] << " $end\n";
        out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
        // Real lines are unknown until first driven; the simulated ones are known.
        for (int w = 0; w < wires_; ++w) {
            level_[w] = -1;
            if (bus_ != nullptr && w != kCts) level_[w] = levelOf(static_cast<Wire>(w));
            out_ << (level_[w] < 0 ? 'x' : static_cast<char>('0' + level_[w])) << kWireIds[w] << '\n';
        }
        out_ << "$end\n";
    }

    ~TracingPort() override {
        // A closing timestamp keeps the last levels visible up to the end of the run.
        uint64_t end = last_ + 1;
        try {
            end = std::max(end, now());
        } catch (...) {
            // The dump still closes when the clock fails during an unwind.
        }
        out_ << '#' << end << '\n';
        out_.flush();
    }

    void out(uint16_t address, uint8_t value) override {
        inner_.out(address, value);  // a refused write changed nothing: nothing to record
        const uint64_t t = now();
        switch (Offset(address)) {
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
        const uint8_t value = inner_.in(address);
        const uint64_t t = now();
        if (Offset(address) == kModemStatus) set(t, kCts, (value & kMsrCts) != 0);
        followBus(t);
        return value;
    }

    std::vector<std::string> status() const override { return inner_.status(); }

private:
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
        if (t < last_) t = last_;  // a VCD never goes back in time
        if (t != last_ || !stamped_) {
            out_ << '#' << t << '\n';
            last_ = t;
            stamped_ = true;
        }
        out_ << static_cast<char>('0' + level) << kWireIds[w] << '\n';
    }

    PortIo& inner_;
    std::function<uint64_t()> clockUs_;
    const SimFixture* bus_;
    int wires_;
    std::ofstream out_;
    uint64_t origin_ = 0;
    uint64_t last_ = 0;
    bool stamped_ = true;  // the header's #0 stands
    int level_[kWires] = {};
};

}  // namespace

std::unique_ptr<PortIo> MakeTracingPort(PortIo& inner, const std::string& file,
                                        std::function<uint64_t()> clockUs,
                                        const SimFixture* bus) {
    return std::make_unique<TracingPort>(inner, file, std::move(clockUs), bus);
}

uint64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace platform
