// SPDX-License-Identifier: MIT
// Port-stack assembly from the options.
#include "app/port_stack.h"

#include <utility>

#include "platform/clock.h"
#include "platform/serial/backends.h"

namespace app {

std::function<uint64_t()> PortStack::clockUs() const {
    if (platform::SimFixture* sim = sim_.get()) return [sim] { return sim->nowUs(); };
    return platform::MonotonicMicros;
}

// Outermost first: no layer outlives what it stands on.
PortStack::~PortStack() {
    while (!layers_.empty()) layers_.pop_back();
}

PortStack BuildPortStack(const Options& opt, std::unique_ptr<platform::PortIo> backend, size_t simHistory) {
    PortStack s;
    if (backend) {
        s.hardware_ = std::move(backend);
        s.top_ = s.hardware_.get();
    } else {
        switch (opt.backend) {
            case Backend::Simulate:
                s.sim_ = std::make_unique<platform::SimFixture>(platform::SimFixture::Config{
                    opt.simInputs, !opt.simAbsent, opt.simAddress, opt.simCtsDelayUs, std::nullopt, simHistory});
                s.top_ = s.sim_.get();
                break;
            case Backend::Tty:
                s.hardware_ = platform::MakeTtyPort(opt.device);
                s.top_ = s.hardware_.get();
                break;
            case Backend::Direct:
                s.hardware_ = platform::MakeDirectPort();
                s.top_ = s.hardware_.get();
                break;
        }
    }
    auto add = [&](std::unique_ptr<platform::PortIo> layer) {
        s.top_ = layer.get();
        s.layers_.push_back(std::move(layer));
    };
    if (!opt.traceFile.empty()) add(platform::MakeTracingPort(*s.top_, opt.traceFile, s.clockUs(), s.sim_.get()));
    if (opt.settleUs > 0) add(platform::MakeSettlingPort(*s.top_, opt.settleUs, s.sim_.get()));
    // Real lines need real time between changes; the simulation does not.
    if (s.hardware_) add(platform::MakePacedPort(*s.top_));
    return s;
}

PortStack BuildPortStack(const Options& options, size_t simHistory) {
    return BuildPortStack(options, nullptr, simHistory);
}

}  // namespace app
