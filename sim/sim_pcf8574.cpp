// SPDX-License-Identifier: MIT
// The simulated PCF8574's pins and its record of the bus.
#include "sim/sim_pcf8574.h"

#include "base/hex.h"

namespace platform {

SimPcf8574::SimPcf8574(SimClock& clock, Config config) : clock_(clock), config_(std::move(config)) {}

template <class Describe>
void SimPcf8574::note(Describe describe) {
    if (config_.history == 0) return;
    if (events_.size() >= config_.history) events_.pop_front();
    events_.push_back(std::string(describe()));
}

uint8_t SimPcf8574::inputsNow() const {
    uint8_t levels = config_.inputs;
    const uint64_t now = clock_.timeUs();
    for (const auto& [fromUs, later] : config_.inputChanges) {
        if (fromUs > now) break;
        levels = later;
    }
    return levels;
}

uint8_t SimPcf8574::pins() const { return static_cast<uint8_t>(latch_ & inputsNow()); }

bool SimPcf8574::select(bool, uint64_t) { return true; }

bool SimPcf8574::write(uint8_t byte) {
    received_ = byte;
    note([&] { return "WRITE " + Hex(byte, 2) + " ACK"; });
    return true;
}

// The pins take the byte at its acknowledge clock.
void SimPcf8574::acknowledgeClock() { latch_ = received_; }

// The pins as they are when the byte begins.
uint8_t SimPcf8574::read() {
    sent_ = pins();
    return sent_;
}

void SimPcf8574::answered(bool ack) { note([&] { return "READ " + Hex(sent_, 2) + (ack ? " ACK" : " NACK"); }); }

void SimPcf8574::release(bool, uint64_t) {}

void SimPcf8574::heardStart(bool repeated) { note([&] { return repeated ? "REPEATED START" : "START"; }); }
void SimPcf8574::heardStop() { note([] { return "STOP"; }); }
void SimPcf8574::heardAddress(uint8_t addressByte, bool mine) {
    note([&] { return "ADDR " + Hex(addressByte, 2) + (mine ? " ACK" : " NACK"); });
}
void SimPcf8574::heardAbort(int bits, bool mine) {
    if (mine) note([&] { return "ABORTED after " + std::to_string(bits) + " bits"; });
}

}  // namespace platform
