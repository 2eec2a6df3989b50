// SPDX-License-Identifier: MIT
// The simulated SMBus device's registers and its packet error code.
#include "sim/sim_smbus.h"

namespace platform {

namespace {

uint8_t Crc8(uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    return crc;
}

constexpr size_t kMaxBlock = 32;

bool InMemory(uint8_t c) { return c >= SimSmbus::kFirstMemory && c < SimSmbus::kFirstWord; }
// The memory wraps within itself.
uint8_t MemoryAt(uint8_t c, size_t i) {
    return static_cast<uint8_t>(SimSmbus::kFirstMemory + ((c - SimSmbus::kFirstMemory + i) & 0x3F));
}

}  // namespace

SimSmbus::SimSmbus(uint8_t address) : address_(address) {
    for (size_t r = 0; r < bytes_.size(); ++r) bytes_[r] = static_cast<uint8_t>(r);
    for (size_t i = 0; i < words_.size(); ++i) {
        const unsigned r = kFirstWord + static_cast<unsigned>(i);
        words_[i] = static_cast<uint16_t>(r << 8 | (r ^ 0xFF));
    }
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const unsigned r = kFirstBlock + static_cast<unsigned>(i);
        blocks_[i] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r + 1), static_cast<uint8_t>(r + 2),
                      static_cast<uint8_t>(r + 3)};
    }
}

// A transaction, and its PEC, begins at a START; a repeated START goes on with it.
void SimSmbus::heardStart(bool repeated) {
    if (!repeated) crc_ = 0;
}

std::vector<uint8_t> SimSmbus::registerBytes(uint8_t c) const {
    if (c < kFirstWord) return {bytes_[c]};
    if (c < kFirstBlock) {
        const uint16_t w = words_[c - kFirstWord];
        return {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)};
    }
    std::vector<uint8_t> block{static_cast<uint8_t>(blocks_[c - kFirstBlock].size())};
    block.insert(block.end(), blocks_[c - kFirstBlock].begin(), blocks_[c - kFirstBlock].end());
    return block;
}

bool SimSmbus::select(bool read, uint64_t) {
    crc_ = Crc8(crc_, static_cast<uint8_t>(address_ << 1 | (read ? 1 : 0)));
    written_.clear();
    refused_ = pecChecked_ = false;
    if (read) {
        sending_ = InMemory(command_) ? std::vector<uint8_t>{} : registerBytes(command_);
        sent_ = 0;
        next_ = command_;
    }
    return true;
}

size_t SimSmbus::dataLength() const {
    const uint8_t c = written_[0];
    if (c < kFirstMemory) return 1;
    if (c < kFirstBlock) return 2;
    return written_.size() > 1 ? 1 + written_[1] : 1;  // the count, then its bytes
}

bool SimSmbus::write(uint8_t byte) {
    if (refused_ || pecChecked_) return false;
    if (!written_.empty() && !InMemory(written_[0])) {
        const size_t have = written_.size() - 1;  // data bytes so far
        const bool blockCount = written_[0] >= kFirstBlock && have == 0;
        if (blockCount && (byte == 0 || byte > kMaxBlock)) {
            refused_ = true;
            return false;
        }
        if (!blockCount && have == dataLength()) {
            // One byte past the data: the PEC of everything before it.
            pecChecked_ = byte == crc_;
            refused_ = !pecChecked_;
            return pecChecked_;
        }
    }
    crc_ = Crc8(crc_, byte);
    written_.push_back(byte);
    command_ = written_[0];
    return true;
}

uint8_t SimSmbus::read() {
    if (InMemory(command_)) {
        const uint8_t b = bytes_[next_];
        next_ = MemoryAt(next_, 1);
        return b;
    }
    // The data, then the PEC of the transaction, then nothing (the bus's released level).
    uint8_t b = 0xFF;
    if (sent_ < sending_.size()) b = sending_[sent_];
    else if (sent_ == sending_.size()) b = crc_;
    ++sent_;
    if (sent_ <= sending_.size()) crc_ = Crc8(crc_, b);
    return b;
}

void SimSmbus::take() {
    if (refused_ || written_.size() < 2) return;  // a command alone points at a register
    const uint8_t c = written_[0];
    const size_t data = written_.size() - 1;
    if (InMemory(c)) {
        for (size_t i = 0; i < data; ++i) bytes_[MemoryAt(c, i)] = written_[1 + i];
        return;
    }
    if (data < dataLength()) return;  // cut short: a register takes a whole value
    if (c < kFirstWord) bytes_[c] = written_[1];
    else if (c < kFirstBlock) words_[c - kFirstWord] = static_cast<uint16_t>(written_[1] | written_[2] << 8);
    else blocks_[c - kFirstBlock].assign(written_.begin() + 2, written_.end());
}

void SimSmbus::release(bool, uint64_t) {
    take();
    written_.clear();
}

}  // namespace platform
