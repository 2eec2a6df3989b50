// SPDX-License-Identifier: MIT
// Port-stack assembly from the options.
#include "app/port_stack.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/eeprom_image.h"
#include "base/program_end.h"
#include "platform/ftdi/ftdi_backend.h"
#include "platform/serial/backends.h"
#include "platform/serial/gtkw_writer.h"
#include "platform/serial/line_recorder.h"

namespace app {

// The trace is completed and the image written even when the other fails;
// a failure of both is reported as one.
void PortStack::finish() {
    std::string failure;
    try {
        top_->close();
    } catch (const std::exception& e) {
        failure = e.what();
        if (eepromSavePath_.empty()) throw;
    }
    if (!eepromSavePath_.empty()) {
        try {
            SaveEepromImage(eepromSavePath_, eeprom_->contents());
        } catch (const std::exception& e) {
            failure += (failure.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    if (!failure.empty()) throw platform::PortFailure(failure);
}

namespace {
// How long the idle bus lasts at least before a START where the adapter can
// lag: the START's check of CTS sees any lag up to this (lib/bit_bang_master.cpp).
constexpr unsigned kStartGuardUs = 200;
}  // namespace

std::optional<CtsLag> PortStack::measureCtsLag(bool take) {
    const unsigned before = settle_->settleUs();
    // The lag as the adapter has it, not hidden by the settle in use.
    settle_->setSettleUs(0);
    const std::optional<CtsLag> lag = MeasureCtsLag();
    // An adapter slower than the largest settle cannot run the bus: its
    // transactions then fail naming the lag, as check says it is too slow.
    settle_->setSettleUs(lag && take ? std::min(SettleFor(*lag), kLargestSettleUs) : before);
    return lag;
}

// Outermost first: no layer outlives what it stands on.
PortStack::~PortStack() {
    while (!layers_.empty()) layers_.pop_back();
}

PortStack BuildPortStack(const Options& opt, std::unique_ptr<platform::PortIo> backend, size_t simHistory) {
    PortStack s;
    platform::ftdi::FtdiMaster* ftdi = nullptr;  // the backend's master, when it records into the trace
    if (backend) {
        s.hardware_ = std::move(backend);
        s.top_ = s.hardware_.get();
    } else {
        switch (opt.backend) {
            case Backend::Simulate: {
                platform::SimFixture::Config config{.inputs = opt.simInputs,
                                                    .expanderPresent = !opt.simAbsent,
                                                    .address = opt.simAddress,
                                                    .ctsDelayUs = opt.simCtsDelayUs,
                                                    .history = simHistory};
                // An open CTS input reads as its inactive level: SDA low.
                if (opt.simFault == SimFault::CtsOpen) config.ctsStuck = false;
                config.sdaStuckLow = opt.simFault == SimFault::SdaLow;
                for (const auto& [ms, levels] : opt.simInputChanges)
                    config.inputChanges.emplace_back(uint64_t{ms} * 1000u, levels);
                s.sim_ = std::make_unique<platform::SimFixture>(config);
                if (opt.simEeprom) {
                    s.eeprom_ = opt.simEepromFile.empty()
                                    ? std::make_unique<platform::SimEeprom>(*opt.simEeprom)
                                    : std::make_unique<platform::SimEeprom>(
                                          *opt.simEeprom, LoadEepromImage(opt.simEepromFile, opt.simEepromSave));
                    s.sim_->attach(*s.eeprom_);
                    if (opt.simEepromSave) s.eepromSavePath_ = opt.simEepromFile;
                }
                if (opt.simLm75) {
                    s.lm75_ = std::make_unique<platform::SimLm75>(*opt.simLm75, opt.simTemperature);
                    s.sim_->attach(*s.lm75_);
                }
                if (opt.simSmbus) {
                    s.smbus_ = std::make_unique<platform::SimSmbus>(*opt.simSmbus);
                    s.sim_->attach(*s.smbus_);
                }
                s.top_ = s.sim_.get();
                break;
            }
            case Backend::Tty:
                s.hardware_ = platform::MakeTtyPort(opt.device);
                s.top_ = s.hardware_.get();
                break;
            case Backend::Direct:
                s.hardware_ = platform::MakeDirectPort();
                s.top_ = s.hardware_.get();
                break;
            case Backend::Ftdi: {
                auto adapter = platform::ftdi::MakeFtdiBackend(
                    opt.ftdi, opt.ftdiTtl ? platform::ftdi::Cable::Ttl : platform::ftdi::Cable::Rs232, s.clock(),
                    opt.settleUs.value_or(0));
                s.hardware_ = std::move(adapter.port);
                ftdi = adapter.master.get();
                s.master_ = std::move(adapter.master);
                s.top_ = s.hardware_.get();
                break;
            }
        }
    }
    auto add = [&](std::unique_ptr<platform::PortIo> layer) {
        s.top_ = layer.get();
        s.layers_.push_back(std::move(layer));
    };
    if (!opt.traceFile.empty()) {
        add(platform::MakeTracingPort(*s.top_, opt.traceFile, s.clock(), s.sim_.get(),
                                      platform::GtkwSaveFileFor(opt.traceFile)));
        // The master's streams pass the port's registers by: the trace takes them from it.
        if (ftdi != nullptr) ftdi->setRecorder(dynamic_cast<platform::LineRecorder*>(s.top_));
    }
    // A UART's status register is read at once, an FTDI adapter samples its own pins, and
    // the simulated CTS lags only when told to.
    const bool canLag = opt.backend == Backend::Tty || (opt.backend == Backend::Simulate && opt.simCtsDelayUs > 0);
    s.measuresSettle_ = !opt.settleUs && canLag;
    // Always there, so a session can set a settle on any port.
    auto settle = platform::MakeSettlingPort(*s.top_, opt.settleUs.value_or(0), s.clock(), canLag ? kStartGuardUs : 0);
    s.settle_ = settle.get();
    add(std::move(settle));
    // Real lines need real time between changes; the simulation does not.
    if (s.hardware_) add(platform::MakePacedPort(*s.top_, s.clock()));
    return s;
}

PortStack BuildPortStack(const Options& options, size_t simHistory) {
    return BuildPortStack(options, nullptr, simHistory);
}

}  // namespace app
