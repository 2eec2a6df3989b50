// SPDX-License-Identifier: MIT
// The FT232R's rules: its descriptors, its vendor requests, its buffers and
// byte clock in synchronous bit-bang mode, and its pins on the simulated bus.
#include "tests/ftdi/ft232r_model.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/clock.h"

namespace ftdi_test {

namespace {

// The pins, as the FT232R's data sheet names them in bit-bang mode.
constexpr uint8_t kD0Txd = 0x01, kD2Rts = 0x04, kD3Cts = 0x08, kD4Dtr = 0x10;

constexpr size_t kTransmitBuffer = 128, kReceiveBuffer = 256;
constexpr size_t kPacketSamples = Ft232rModel::kPacket - 2;
// The two status bytes of every packet: modem status (CTS, DSR ...; bit 0
// always set) and line status (transmitter empty).
constexpr uint8_t kStatus[2] = {0x01, 0x60};

const char* const kStrings[] = {"", "FTDI", "FT232R USB UART"};

}  // namespace

const std::vector<uint8_t>& Ft232rModel::DeviceDescriptor() {
    static const std::vector<uint8_t> device = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x03, 0x04,
                                                0x01, 0x60, 0x00, 0x06, 0x01, 0x02, 0x03, 0x01};
    return device;
}

const std::vector<uint8_t>& Ft232rModel::ConfigurationDescriptor() {
    static const std::vector<uint8_t> configuration = {
        0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x2D,  // one interface, bus powered, 90 mA
        0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x02,  // vendor-specific, two endpoints
        0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,              // bulk in, 64 bytes
        0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00,              // bulk out, 64 bytes
    };
    return configuration;
}

Ft232rModel::Ft232rModel(Config config)
    : config_(std::move(config)), bus_(clock_, config_.sdaStuckLow), startNs_(platform::MonotonicNanos()) {
    if (config_.expander) {
        expander_ = std::make_unique<platform::SimPcf8574>(
            clock_, platform::SimPcf8574::Config{.address = config_.expanderAddress,
                                                  .inputs = config_.inputs,
                                                  .history = config_.history});
        bus_.attach(*expander_);
    }
    drive();
}

Ft232rModel::~Ft232rModel() = default;

std::vector<std::string> Ft232rModel::events() const {
    return {expander_->events().begin(), expander_->events().end()};
}

// The FT232R's baud rate divisor: 14 bits of 3 MHz / baud and three bits
// of eighths (0, 1/2, 1/4, 1/8, 3/8, 5/8, 3/4, 7/8); 0 is 3 MHz, 1 is 2 MHz.
// A bit-bang byte takes a sixteenth of a bit at that rate.
uint64_t Ft232rModel::bytePeriodNs() const {
    static constexpr unsigned kEighths[] = {0, 4, 2, 1, 3, 5, 6, 7};
    const unsigned code = ((baudValue_ >> 14) & 3) | ((baudIndex_ & 1) << 2);
    const unsigned whole = baudValue_ & 0x3FFF;
    const double divisor = whole == 0 && code == 0 ? 1.0 : whole == 1 && code == 0 ? 1.5 : whole + kEighths[code] / 8.0;
    return static_cast<uint64_t>(divisor * 1e9 / 3e6 / 16.0 + 0.5);
}

// What the chip reads on its pins: the outputs as driven, CTS from the bus,
// every other input high (pulled up, or an RS-232 input at rest).
uint8_t Ft232rModel::readPins() const {
    uint8_t outputs = static_cast<uint8_t>((dtr_ ? 0 : kD4Dtr) | (rts_ ? 0 : kD2Rts) | (break_ ? 0 : kD0Txd));
    if (bitBang_) outputs = static_cast<uint8_t>((latch_ & direction_) | (0xFF & ~direction_));
    uint8_t pins = static_cast<uint8_t>((outputs & (kD0Txd | kD2Rts | kD4Dtr)) | ~(kD0Txd | kD2Rts | kD4Dtr | kD3Cts));
    const bool sdaHigh = bus_.sda();
    const bool ctsPin = config_.ctsOpen ? true : config_.ttlCable ? sdaHigh : !sdaHigh;
    if (ctsPin) pins = static_cast<uint8_t>(pins | kD3Cts);
    return pins;
}

// The bus as the pins hold it.
void Ft232rModel::drive() {
    const uint8_t pins = readPins();
    const bool d4 = (pins & kD4Dtr) != 0, d2 = (pins & kD2Rts) != 0;
    bus_.drive(config_.ttlCable ? d4 : !d4, config_.ttlCable ? d2 : !d2);
}

// One byte on the byte clock: the pins read, then set.
void Ft232rModel::clockByte(uint8_t byte, uint64_t now) {
    const uint64_t t = std::max(chipNs_ + bytePeriodNs(), now);
    chipNs_ = t;
    clock_.waitUntilNs(t - startNs_);
    if (!bitBang_) return;  // in serial mode a byte goes out on TXD, which the bus does not see
    receive_.push_back({readPins(), t});
    latch_ = byte;
    drive();
    phases_.push_back({t, static_cast<uint8_t>(byte & direction_)});
    ++counts_.bytesOut;
}

void Ft232rModel::submitBulk(uint8_t endpoint, uint64_t id, uint8_t* bytes, size_t length) {
    if (endpoint & 0x80) {
        ++counts_.bulkIn;
        ins_.push_back({id, bytes, length});
    } else {
        ++counts_.bulkOut;
        outs_.push_back({id, bytes, length});
    }
}

std::optional<size_t> Ft232rModel::cancel(uint64_t id) {
    for (auto* queue : {&outs_, &ins_}) {
        const auto it = std::find_if(queue->begin(), queue->end(), [&](const Transfer& t) { return t.id == id; });
        if (it == queue->end()) continue;
        const size_t carried = it->offset;
        queue->erase(it);
        return carried;
    }
    return std::nullopt;
}

void Ft232rModel::pump(uint64_t now, const std::function<void(uint64_t id, size_t actual)>& done) {
    auto finish = [&](std::deque<Transfer>& queue, size_t actual) {
        const uint64_t id = queue.front().id;
        queue.pop_front();
        done(id, actual);
    };
    for (bool progress = true; progress;) {
        progress = false;
        while (!outs_.empty()) {
            Transfer& t = outs_.front();
            while (t.offset < t.length && transmit_.size() < kTransmitBuffer) {
                transmit_.push_back(t.bytes[t.offset++]);
                progress = true;
            }
            if (t.offset < t.length) break;
            finish(outs_, t.length);
            progress = true;
        }
        while (!transmit_.empty() && (!bitBang_ || receive_.size() < kReceiveBuffer)) {
            clockByte(transmit_.front(), now);
            transmit_.pop_front();
            progress = true;
        }
        while (!ins_.empty()) {
            Transfer& t = ins_.front();
            bool complete = false;
            auto packet = [&](size_t samples) {
                std::memcpy(t.bytes + t.offset, kStatus, 2);
                for (size_t i = 0; i < samples; ++i) {
                    t.bytes[t.offset + 2 + i] = receive_.front().pins;
                    receive_.pop_front();
                }
                t.offset += 2 + samples;
                lastPacketNs_ = now;
            };
            for (;;) {
                const size_t room = t.length - t.offset;
                size_t ready = 0;
                while (ready < receive_.size() && receive_[ready].ns <= now) ++ready;
                if (room >= kPacket && ready >= kPacketSamples) {
                    packet(kPacketSamples);
                    continue;
                }
                if (room < 2) {
                    complete = true;
                    break;
                }
                // Short of a full packet: it goes once the latency timer runs out.
                if (now >= lastPacketNs_ + uint64_t{latencyMs_} * 1000000u) {
                    packet(std::min(ready, room - 2));
                    complete = true;
                }
                break;
            }
            if (!complete) break;
            finish(ins_, t.offset);
            progress = true;
        }
    }
}

std::optional<size_t> Ft232rModel::control(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                                           uint8_t* data, size_t length) {
    ++counts_.control;
    auto reply = [&](const std::vector<uint8_t>& answer) {
        const size_t n = std::min(length, answer.size());
        std::memcpy(data, answer.data(), n);
        return n;
    };
    if (type == 0x80 && request == 0x06) {  // GET_DESCRIPTOR
        const unsigned kind = value >> 8, number = value & 0xFF;
        if (kind == 1) return reply(DeviceDescriptor());
        if (kind == 2) return reply(ConfigurationDescriptor());
        if (kind == 3) {
            if (number == 0) return reply({4, 3, 0x09, 0x04});  // US English
            const std::string text = number == 3 ? config_.serial : number < 3 ? kStrings[number] : "";
            if (!text.empty()) {
                std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
                for (const char c : text) d.insert(d.end(), {static_cast<uint8_t>(c), 0});
                return reply(d);
            }
        }
        return std::nullopt;
    }
    if ((type == 0x40 || type == 0xC0) && request == config_.stallRequest) return std::nullopt;
    if (type == 0x40) {  // the chip's own requests
        switch (request) {
            case 0x00:  // reset; purge the receive (1) or transmit (2) buffer
                if (value == 0 || value == 1) receive_.clear();
                if (value == 0 || value == 2) transmit_.clear();
                return 0;
            case 0x01:  // modem control: the lines with their enable bits
                if (value & 0x100) dtr_ = (value & 1) != 0;
                if (value & 0x200) rts_ = (value & 2) != 0;
                drive();
                return 0;
            case 0x02: return 0;  // flow control: none of it matters to the bus
            case 0x03:
                baudValue_ = value;
                baudIndex_ = index;
                return 0;
            case 0x04:  // data characteristics, with the break bit
                break_ = (value & 0x4000) != 0;
                drive();
                return 0;
            case 0x09: latencyMs_ = std::max(1u, value & 0xFFu); return 0;
            case 0x0B:  // bit mode: the outputs, and the mode
                bitBang_ = (value >> 8) == 0x04;
                direction_ = static_cast<uint8_t>(value & 0xFF);
                latch_ = 0;
                drive();
                return 0;
            default: break;
        }
    }
    if (type == 0xC0) {
        switch (request) {
            case 0x05: return reply({kStatus[0], kStatus[1]});  // poll modem status
            case 0x0A: return reply({static_cast<uint8_t>(latencyMs_)});
            case 0x0C: return reply({readPins()});
            case 0x90: return reply({0xFF, 0xFF});  // an erased EEPROM word
            default: break;
        }
    }
    return std::nullopt;  // a stall, as a chip answers a request it does not know
}

}  // namespace ftdi_test
