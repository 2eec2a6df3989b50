// SPDX-License-Identifier: MIT
// The simulated fixture: UART lines, the open-drain bus on them and a
// PCF8574 that follows the bus edge by edge, as a real one samples it; the
// other chips take the bytes the same bus model collects.
#include "platform/serial/sim_fixture.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/hex.h"
#include "platform/serial/bus_wiring.h"

namespace platform {

namespace {
constexpr uint64_t kAccessUs = 5;       // virtual time of one register access

}  // namespace

SimFixture::SimFixture() : SimFixture(Config{}) {}
SimFixture::SimFixture(Config config) : config_(config) {}

template <class Entry>
void SimFixture::keep(std::deque<Entry>& history, Entry entry) {
    if (config_.history == 0) return;
    if (history.size() >= config_.history) history.pop_front();
    history.push_back(std::move(entry));
}

// The expander's view of the bus: an absent one sees nothing.
template <class Describe>
void SimFixture::note(Describe describe) {
    if (config_.history != 0 && config_.expanderPresent) keep(events_, std::string(describe()));
}

void SimFixture::out(uint16_t address, uint8_t value) {
    timeUs_ += kAccessUs;
    keep(log_, Access{timeUs_, true, address, value});
    switch (RegisterOffset(address)) {
        case kModemControl:
            setLines(value);
            if (config_.ctsDelayUs > 0 && sdaHistory_.back().second != sdaLine())
                sdaHistory_.emplace_back(timeUs_, sdaLine());
            break;
        case kLineControl: lcr_ = value; break;
        default: break;  // nothing else of the UART matters to the fixture
    }
}

uint8_t SimFixture::in(uint16_t address) {
    timeUs_ += kAccessUs;
    uint8_t value = 0;
    if (RegisterOffset(address) == kModemStatus && ctsLevel()) value = wiring::kSdaIn;
    keep(log_, Access{timeUs_, false, address, value});
    return value;
}

void SimFixture::waitUs(uint64_t us) { timeUs_ += us; }

void SimFixture::attach(SimChip& chip) {
    const uint8_t a = chip.address();
    bool taken = config_.expanderPresent && a == config_.address;
    for (const SimChip* other : chips_) taken = taken || other->address() == a;
    // Two chips answering one address would both drive SDA: no bus does that.
    if (taken) throw std::invalid_argument("a chip is already at address " + Hex(a, 2) + " on the simulated bus");
    chips_.push_back(&chip);
}

// Nothing is held back, and nothing is left to close: the fixture is memory.
void SimFixture::idle() {}
void SimFixture::close() {}

// CTS as the adapter reports it: stuck, late, or the data line as it is.
bool SimFixture::ctsLevel() {
    if (config_.ctsStuck) return *config_.ctsStuck;
    if (config_.ctsDelayUs == 0) return sdaLine();
    const uint64_t then = timeUs_ > config_.ctsDelayUs ? timeUs_ - config_.ctsDelayUs : 0;
    // Reads only go forward in time: what is older than the level at "then" is no longer needed.
    while (sdaHistory_.size() > 1 && sdaHistory_[1].first <= then) sdaHistory_.pop_front();
    return sdaHistory_.front().second;
}

// One write can move both lines. The clock falls first and rises last, so
// a data change that comes with a clock change is an ordinary data change,
// never a START or STOP (LinesOff and BusIdle move both lines at once).
void SimFixture::setLines(uint8_t mcr) {
    const bool sclWas = scl();
    const bool sclWill = LinesOf(mcr).scl;
    if (sclWas && !sclWill) {
        mcr_ = static_cast<uint8_t>(mcr_ & ~wiring::kScl);
        if (anyoneOnBus()) sclFell();
    }
    const bool sdaWas = sdaLine();
    mcr_ = static_cast<uint8_t>((mcr_ & wiring::kScl) | (mcr & ~wiring::kScl));
    const bool sdaIs = sdaLine();
    if (anyoneOnBus() && scl() && sdaWas != sdaIs) {
        if (sdaIs) stopCondition();
        else startCondition();
    }
    if (!sclWas && sclWill) {
        mcr_ = static_cast<uint8_t>(mcr_ | wiring::kScl);
        if (anyoneOnBus()) sclRose();
    }
}

void SimFixture::abortByte() {
    // While receiving, the pulse that carries this START or STOP was sampled
    // as a bit; it is not one.
    int complete = bits_;
    if (phase_ == Phase::Address || phase_ == Phase::Write) complete -= 1;
    // Another chip's bytes are nothing to the expander.
    const bool expanders = phase_ == Phase::Address || expanderAddressed();
    if ((phase_ == Phase::Address || phase_ == Phase::Write || phase_ == Phase::Read) && complete > 0 && expanders)
        note([&] { return "ABORTED after " + std::to_string(complete) + " bits"; });
}

// A chip's part of the transfer ends with the START or STOP after it; a
// byte it was in the middle of is lost.
void SimFixture::releaseChip(bool stop) {
    if (addressed_ != nullptr) addressed_->release(stop, timeUs_);
    addressed_ = nullptr;
}

void SimFixture::startCondition() {
    abortByte();
    releaseChip(false);
    note([&] { return inTransfer_ ? "REPEATED START" : "START"; });
    inTransfer_ = true;
    phase_ = Phase::Address;
    shift_ = 0;
    bits_ = 0;
    sdaOut_ = true;
}

void SimFixture::stopCondition() {
    abortByte();
    releaseChip(true);
    note([] { return "STOP"; });
    inTransfer_ = false;
    phase_ = Phase::Idle;
    bits_ = 0;
    sdaOut_ = true;
}

// The expander sends its pins as they are when the byte begins.
uint8_t SimFixture::nextReadByte() { return addressed_ != nullptr ? addressed_->read() : pins(); }

void SimFixture::driveReadBit() {
    // scl is low here
    sdaOut_ = ((shift_ >> (7 - bits_)) & 1) != 0;
}

// The expander samples data on the rising clock edge ...
void SimFixture::sclRose() {
    switch (phase_) {
        case Phase::Address:
        case Phase::Write:
            if (bits_ < 8) {
                shift_ = static_cast<uint8_t>((shift_ << 1) | (sdaLine() ? 1 : 0));
                ++bits_;
            }
            break;
        case Phase::AckWrite:
            // The pins take the byte at its acknowledge clock.
            if (expanderAddressed()) latch_ = shift_;
            break;
        case Phase::AckRead:
            masterAcked_ = !sdaLine();
            if (expanderAddressed())
                note([&] { return "READ " + Hex(shift_, 2) + (masterAcked_ ? " ACK" : " NACK"); });
            break;
        default:
            break;
    }
}

// ... and changes its own drive of SDA only while the clock is low.
void SimFixture::sclFell() {
    switch (phase_) {
        case Phase::Address:
            if (bits_ == 8) {
                readMode_ = (shift_ & 1) != 0;
                const uint8_t address = static_cast<uint8_t>(shift_ >> 1);
                bool answered = false;
                if (config_.expanderPresent && address == config_.address) {
                    answered = true;
                } else {
                    for (SimChip* chip : chips_)
                        if (chip->address() == address && chip->select(readMode_, timeUs_)) addressed_ = chip;
                    answered = addressed_ != nullptr;
                }
                sdaOut_ = !answered;
                phase_ = answered ? Phase::AckAddress : Phase::Ignore;
                const bool expanders = answered && expanderAddressed();
                note([&] { return "ADDR " + Hex(shift_, 2) + (expanders ? " ACK" : " NACK"); });
            }
            break;
        case Phase::Write:
            if (bits_ == 8) {
                // A chip that refuses a byte leaves SDA high and still counts its clock.
                sdaOut_ = addressed_ != nullptr && !addressed_->write(shift_);
                phase_ = Phase::AckWrite;
                if (expanderAddressed()) note([&] { return "WRITE " + Hex(shift_, 2) + " ACK"; });
            }
            break;
        case Phase::AckAddress:
        case Phase::AckWrite:
            sdaOut_ = true;
            bits_ = 0;
            shift_ = 0;
            if (phase_ == Phase::AckAddress && readMode_) {
                phase_ = Phase::Read;
                shift_ = nextReadByte();
                driveReadBit();
            } else {
                phase_ = Phase::Write;
            }
            break;
        case Phase::Read:
            ++bits_;
            if (bits_ < 8) {
                driveReadBit();
            } else {
                sdaOut_ = true;  // the master answers on the ninth clock
                phase_ = Phase::AckRead;
            }
            break;
        case Phase::AckRead:
            if (masterAcked_) {
                phase_ = Phase::Read;
                bits_ = 0;
                shift_ = nextReadByte();
                driveReadBit();
            } else {
                phase_ = Phase::Ignore;  // a NACK ends the read; wait for STOP or START
            }
            break;
        default:
            break;
    }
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
        lines.emplace_back(chips_.empty() ? "PCF8574 absent: nobody answers on the bus" : "PCF8574 absent");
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
bool SimFixture::sda() const { return sdaLine(); }
// Open drain: the master's DTR and the expander's output, wired together.
bool SimFixture::sdaLine() const { return LinesOf(mcr_).sda && sdaOut_ && !config_.sdaStuckLow; }
bool SimFixture::scl() const { return LinesOf(mcr_).scl; }
uint8_t SimFixture::pins() const { return static_cast<uint8_t>(latch_ & inputsNow()); }
uint8_t SimFixture::inputsNow() const {
    uint8_t levels = config_.inputs;
    for (const auto& [fromUs, later] : config_.inputChanges) {
        if (fromUs > timeUs_) break;
        levels = later;
    }
    return levels;
}
uint8_t SimFixture::latch() const { return latch_; }
uint64_t SimFixture::nowUs() const { return timeUs_; }

void SimFixture::setInputs(uint8_t levels) { config_.inputs = levels; }

std::vector<SimFixture::Access> SimFixture::log() const {
    requireHistory();
    return {log_.begin(), log_.end()};
}
void SimFixture::clearLog() { log_.clear(); }
std::vector<std::string> SimFixture::events() const {
    requireHistory();
    return {events_.begin(), events_.end()};
}

// An empty history read back would make a check of it pass for nothing.
void SimFixture::requireHistory() const {
    if (config_.history == 0) throw std::logic_error("the simulated fixture keeps no history (Config::history is 0)");
}

}  // namespace platform
