// SPDX-License-Identifier: MIT
// The bit-banger's line states as bit-bang streams. Each byte of a stream
// changes one line at most, as the bit-banger's register writes do: a byte
// that moved SDA and SCL together would leave the chips to see them in
// either order.
#include "platform/ftdi/ftdi_master.h"

#include <array>
#include <utility>

#include "platform/serial/bus_wiring.h"

namespace platform::ftdi {

using namespace line_code;

// The line codes (the modem control register's DTR and RTS) of one stream,
// a byte each, and which states are read back.
class FtdiMaster::Stream {
public:
    Stream(uint8_t code, size_t holdBytes) : code_(code), holdBytes_(holdBytes) {}

    void lines(uint8_t code) {
        if (code == code_) return;  // no line moves: no phase of its own
        codes_.push_back(code);
        code_ = code;
    }
    // The state just set is read at the end of its phase (held for the
    // settle first): the index of the byte whose end the sample shows.
    size_t read() {
        if (codes_.empty()) codes_.push_back(code_);
        for (size_t i = 0; i < holdBytes_; ++i) codes_.push_back(code_);
        reads_.push_back(codes_.size() - 1);
        return codes_.size() - 1;
    }
    const std::vector<uint8_t>& codes() const { return codes_; }
    const std::vector<size_t>& reads() const { return reads_; }
    uint8_t code() const { return code_; }

private:
    uint8_t code_;
    size_t holdBytes_;
    std::vector<uint8_t> codes_;
    std::vector<size_t> reads_;
};

namespace {

using Stream = FtdiMaster::Stream;

// The bit-banger's steps, line state by line state (lib/bit_bang_master.cpp).
void Start(Stream& s) {
    s.lines(kDataLowClockHigh);
    s.lines(kDataLowClockLow);
}

void RepeatedStart(Stream& s) {
    s.lines(kDataHighClockLow);
    s.lines(kDataHighClockHigh);
    s.lines(kDataLowClockHigh);
    s.lines(kDataLowClockLow);
}

void Stop(Stream& s) {
    s.lines(kDataLowClockLow);
    s.lines(kDataLowClockHigh);
    s.lines(kDataHighClockHigh);
}

// Eight bits and the acknowledge clock, left high: where the acknowledge is read.
size_t SendByte(Stream& s, uint8_t b) {
    for (uint8_t mask = 0x80; mask != 0; mask = static_cast<uint8_t>(mask >> 1)) {
        const uint8_t d = (b & mask) != 0 ? kDataHighClockLow : kDataLowClockLow;
        s.lines(d);
        s.lines(static_cast<uint8_t>(d | kDataLowClockHigh));
        s.lines(d);
    }
    s.lines(kDataHighClockLow);
    s.lines(kDataHighClockHigh);
    return s.read();
}

void EndAcknowledge(Stream& s) { s.lines(kDataHighClockLow); }

// Eight clocks with SDA released: where each bit is read, the first first.
std::array<size_t, 8> ReceiveByte(Stream& s) {
    std::array<size_t, 8> bits{};
    s.lines(kDataHighClockLow);
    for (size_t& bit : bits) {
        s.lines(kDataHighClockHigh);
        bit = s.read();
        s.lines(kDataHighClockLow);
    }
    return bits;
}

void Answer(Stream& s, bool ack) {
    const uint8_t d = ack ? kDataLowClockLow : kDataHighClockLow;
    s.lines(d);
    s.lines(static_cast<uint8_t>(d | kDataLowClockHigh));
    s.lines(d);
}

}  // namespace

FtdiMaster::FtdiMaster(std::shared_ptr<FtdiAdapter> adapter, Clock& clock, unsigned settleUs)
    : adapter_(std::move(adapter)),
      clock_(clock),
      holdBytes_((uint64_t{settleUs} * 1000u + adapter_->phaseNs() - 1) / adapter_->phaseNs()) {}

FtdiMaster::Stream FtdiMaster::begin() {
    adapter_->open();
    return Stream(ModemControlOf(adapter_->pins(), adapter_->cable()), holdBytes_);
}

bool FtdiMaster::sdaHigh(uint8_t pins) const { return SdaReadsHigh(ModemStatusOf(pins, adapter_->cable())); }

std::vector<uint8_t> FtdiMaster::send(const Stream& stream, bool readBack) {
    const Cable cable = adapter_->cable();
    const bool txdSpace = TxdSpaceOf(adapter_->pins());
    std::vector<uint8_t> pins;
    pins.reserve(stream.codes().size());
    for (const uint8_t code : stream.codes()) pins.push_back(PinsOf(code, txdSpace, cable));
    // The byte clock starts as the stream goes out, never before the last one ended.
    const uint64_t t0 = std::max(clock_.nowNs(), streamEndNs_);
    std::vector<uint8_t> after;
    if (readBack) after = adapter_->exchange(pins);
    else adapter_->put(pins);
    const uint64_t phase = adapter_->phaseNs();
    streamEndNs_ = t0 + pins.size() * phase;
    if (recorder_ != nullptr) {
        // Byte i goes out at t0 + i phases; a sample ends its byte's phase,
        // before the next byte's change.
        size_t nextRead = 0;
        const auto& reads = stream.reads();
        for (size_t i = 0; i <= pins.size(); ++i) {
            if (i > 0 && nextRead < reads.size() && reads[nextRead] == i - 1) {
                recorder_->statusSampled(t0 + i * phase, ModemStatusOf(after[i - 1], cable));
                ++nextRead;
            }
            if (i < pins.size()) recorder_->linesSet(t0 + i * phase, stream.codes()[i]);
        }
    }
    return after;
}

void FtdiMaster::start() {
    Stream s = begin();
    Start(s);
    send(s, false);
}

void FtdiMaster::repeatedStart() {
    Stream s = begin();
    RepeatedStart(s);
    send(s, false);
}

void FtdiMaster::stop() {
    Stream s = begin();
    Stop(s);
    send(s, false);
}

bool FtdiMaster::sendByte(uint8_t b) {
    Stream s = begin();
    const size_t ack = SendByte(s, b);
    return !sdaHigh(send(s, true)[ack]);
}

void FtdiMaster::endAcknowledge() {
    Stream s = begin();
    EndAcknowledge(s);
    send(s, false);
}

uint8_t FtdiMaster::receiveByte() {
    Stream s = begin();
    const auto bits = ReceiveByte(s);
    const std::vector<uint8_t> after = send(s, true);
    uint8_t v = 0;
    for (const size_t at : bits) v = static_cast<uint8_t>(v << 1 | (sdaHigh(after[at]) ? 1 : 0));
    return v;
}

void FtdiMaster::answer(bool ack) {
    Stream s = begin();
    Answer(s, ack);
    send(s, false);
}

// The messages as one stream, as the default transfer runs them on the
// steps, but for what follows a byte nobody acknowledged: that goes out as
// built, for the stream has left before the acknowledge comes back. Only a
// block read's count splits it: how much follows depends on it.
TransferResult FtdiMaster::transfer(std::vector<BusMessage>& messages) {
    TransferResult result;
    if (messages.empty()) return result;
    struct Acknowledge {
        size_t at, message, byte;
    };
    struct Received {
        std::array<size_t, 8> at;
        size_t message, index;
    };
    Stream s = begin();
    std::vector<Acknowledge> acks;
    std::vector<Received> received;
    // Sends what is built and decodes it; the next part starts where it left the lines.
    auto exchange = [&] {
        const std::vector<uint8_t> after = send(s, true);
        for (const Acknowledge& a : acks) {
            if (sdaHigh(after[a.at]) && result.ok()) {
                if (!result.firstNak) result.firstNak = BusPosition{a.message, a.byte};
                if (!messages[a.message].ignoreNak) {
                    result.fault = BusFault::NoAnswer;
                    result.stoppedAt = {a.message, a.byte};
                }
            }
        }
        for (const Received& r : received) {
            uint8_t v = 0;
            for (const size_t at : r.at) v = static_cast<uint8_t>(v << 1 | (sdaHigh(after[at]) ? 1 : 0));
            messages[r.message].data[r.index] = v;
        }
        acks.clear();
        received.clear();
        s = Stream(s.code(), holdBytes_);
    };
    bool ended = false;  // a block read's count ended the transfer
    for (size_t m = 0; m < messages.size() && !ended; ++m) {
        BusMessage& message = messages[m];
        if (!message.noStart) {
            if (m == 0) Start(s);
            else RepeatedStart(s);
            acks.push_back({SendByte(s, static_cast<uint8_t>(message.address << 1 | (message.read ? 1 : 0))), m, 0});
            EndAcknowledge(s);
        }
        if (!message.read) {
            for (size_t i = 0; i < message.data.size(); ++i) {
                acks.push_back({SendByte(s, message.data[i]), m, i + 1});
                EndAcknowledge(s);
            }
            continue;
        }
        for (size_t i = 0; i < message.data.size(); ++i) {
            received.push_back({ReceiveByte(s), m, i});
            if (i == 0 && message.recvLen) {
                exchange();
                const uint8_t count = message.data[0];
                if (!result.ok() || count == 0 || count > kMaxBlockLength) {
                    // Stopped already, or a count no block has: no more is wanted.
                    Answer(s, false);
                    if (result.ok()) {
                        result.fault = BusFault::BadLength;
                        result.stoppedAt = {m, 1};
                    }
                    ended = true;
                    break;
                }
                message.data.insert(message.data.begin() + 1, count, 0);
            }
            Answer(s, i + 1 < message.data.size() || message.ackLast);
        }
    }
    Stop(s);
    exchange();
    return result;
}

}  // namespace platform::ftdi
