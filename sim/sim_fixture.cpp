// SPDX-License-Identifier: MIT
// The simulated fixture's UART lines: the modem control register drives
// the bus, the modem status register reads CTS from it.
#include "sim/sim_fixture.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/hex.h"
#include "platform/serial/bus_wiring.h"

namespace platform {

namespace {
// The virtual time of one register access: the phase it takes on a real port.
constexpr uint64_t kAccessUs = 5;

SimPcf8574::Config ExpanderConfig(const SimFixture::Config& c) {
    return {.address = c.address, .inputs = c.inputs, .inputChanges = c.inputChanges, .history = c.history};
}
}  // namespace

SimFixture::SimFixture() : SimFixture(Config{}) {}
SimFixture::SimFixture(Config config)
    : config_(std::move(config)), bus_(clock_, config_.sdaStuckLow), expander_(clock_, ExpanderConfig(config_)) {
    if (config_.expanderPresent) bus_.attach(expander_);
}

void SimFixture::out(uint16_t address, uint8_t value) {
    clock_.advanceUs(kAccessUs);
    if (config_.history != 0) {
        if (log_.size() >= config_.history) log_.pop_front();
        log_.push_back(Access{nowUs(), true, address, value});
    }
    switch (RegisterOffset(address)) {
        case kModemControl: {
            mcr_ = value;
            const BusLines lines = LinesOf(value);
            bus_.drive(lines.sda, lines.scl);
            if (config_.ctsDelayUs > 0 && sdaHistory_.back().second != bus_.sda())
                sdaHistory_.emplace_back(nowUs(), bus_.sda());
            break;
        }
        case kLineControl: lcr_ = value; break;
        default: break;  // nothing else of the UART matters to the fixture
    }
}

uint8_t SimFixture::in(uint16_t address) {
    clock_.advanceUs(kAccessUs);
    uint8_t value = 0;
    if (RegisterOffset(address) == kModemStatus && ctsLevel()) value = wiring::kSdaIn;
    if (config_.history != 0) {
        if (log_.size() >= config_.history) log_.pop_front();
        log_.push_back(Access{nowUs(), false, address, value});
    }
    return value;
}

void SimFixture::waitUs(uint64_t us) { clock_.advanceUs(us); }

void SimFixture::setCtsDelayUs(uint64_t us) {
    // The history from here on starts at the level the wire has now.
    sdaHistory_.assign(1, {nowUs(), bus_.sda()});
    config_.ctsDelayUs = us;
}

void SimFixture::attach(SimChip& chip) { bus_.attach(chip); }

// Nothing is held back, and nothing is left to close: the fixture is memory.
void SimFixture::idle() {}
void SimFixture::close() {}

// CTS as the adapter reports it: stuck, late, or the data line as it is.
bool SimFixture::ctsLevel() {
    if (config_.ctsStuck) return *config_.ctsStuck;
    if (config_.ctsDelayUs == 0) return bus_.sda();
    const uint64_t now = nowUs();
    const uint64_t then = now > config_.ctsDelayUs ? now - config_.ctsDelayUs : 0;
    // Reads only go forward in time: what is older than the level at "then" is no longer needed.
    while (sdaHistory_.size() > 1 && sdaHistory_[1].first <= then) sdaHistory_.pop_front();
    return sdaHistory_.front().second;
}

std::vector<std::string> SimFixture::status(bool withExpander) const {
    char line[96];
    if (!withExpander) {
        std::snprintf(line, sizeof line, "Fixture: DTR %d  RTS %d  TXD %s", dtr() ? 1 : 0, rts() ? 1 : 0,
                      txdSpace() ? "space" : "mark");
        return {line};
    }
    std::vector<std::string> lines;
    std::snprintf(line, sizeof line, "Fixture: DTR %d  RTS %d  TXD %-5s  SDA %d SCL %d", dtr() ? 1 : 0,
                  rts() ? 1 : 0, txdSpace() ? "space" : "mark", sda() ? 1 : 0, scl() ? 1 : 0);
    lines.emplace_back(line);
    if (!config_.expanderPresent) {
        lines.emplace_back(bus_.anyone() ? "PCF8574 absent" : "PCF8574 absent: nobody answers on the bus");
        return lines;
    }
    std::string leds;
    const uint8_t p = pins();
    for (int bit = 7; bit >= 0; --bit) leds += ((p >> bit) & 1) != 0 ? "[#]" : "[ ]";
    std::snprintf(line, sizeof line, "PCF8574 @0x%02X  P7..P0 %s = 0x%02X (%u)", config_.address, leds.c_str(), p, p);
    lines.emplace_back(line);
    return lines;
}

bool SimFixture::dtr() const { return (mcr_ & kMcrDtr) != 0; }
bool SimFixture::rts() const { return (mcr_ & kMcrRts) != 0; }
bool SimFixture::txdSpace() const { return (lcr_ & wiring::kTxdSpace) != 0; }
bool SimFixture::sda() const { return bus_.sda(); }
bool SimFixture::scl() const { return bus_.scl(); }
uint8_t SimFixture::pins() const { return expander_.pins(); }
uint8_t SimFixture::latch() const { return expander_.latch(); }
uint64_t SimFixture::nowUs() const { return clock_.timeUs(); }

std::vector<SimFixture::Access> SimFixture::log() const {
    requireHistory();
    return {log_.begin(), log_.end()};
}
void SimFixture::clearLog() { log_.clear(); }
std::vector<std::string> SimFixture::events() const {
    requireHistory();
    return {expander_.events().begin(), expander_.events().end()};
}

// An empty history read back would make a check of it pass for nothing.
void SimFixture::requireHistory() const {
    if (config_.history == 0) throw std::logic_error("the simulated fixture keeps no history (Config::history is 0)");
}

}  // namespace platform
