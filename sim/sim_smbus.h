// SPDX-License-Identifier: MIT
// A simulated SMBus device, for what the other chips do not have: commands
// 0x00..0x3F are byte registers, 0x40..0x7F a 64-byte memory that reads and
// writes run on through (I2C block transfers), 0x80..0xBF word registers
// (low byte first) and 0xC0..0xFF block registers of 1..32 bytes with their
// count byte, so byte, word, block and process-call transactions each find
// their kind of register. The registers speak PEC: a master that reads on
// past the data gets the packet error code of the transaction, and a write
// followed by one byte more takes that byte as its PEC and refuses it (NAK,
// nothing written) when it does not match. A write is taken at the STOP or
// repeated START that ends it, so a process call reads back what it wrote.
// A byte write (the command alone) chooses the register a byte read
// answers from; with its PEC it cannot be told from a byte written to that
// register, and is taken as one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_chip.h"

namespace platform {

class SimSmbus final : public SimChip {
public:
    static constexpr uint8_t kFirstMemory = 0x40;
    static constexpr uint8_t kFirstWord = 0x80;
    static constexpr uint8_t kFirstBlock = 0xC0;

    // Power-up: byte register (and memory byte) r holds r, word register r
    // holds r << 8 | (r ^ 0xFF), block register r the four bytes r .. r + 3.
    explicit SimSmbus(uint8_t address);

    uint8_t byteRegister(uint8_t r) const { return bytes_[r]; }  // and the memory
    uint16_t wordRegister(uint8_t r) const { return words_[r - kFirstWord]; }
    const std::vector<uint8_t>& blockRegister(uint8_t r) const { return blocks_[r - kFirstBlock]; }

    uint8_t address() const override { return address_; }
    bool select(bool read, uint64_t nowUs) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void release(bool stop, uint64_t nowUs) override;
    void heardStart(bool repeated) override;

private:
    // The data bytes of command c's register, as they go on the bus.
    std::vector<uint8_t> registerBytes(uint8_t c) const;
    // How many data bytes a write to command c takes after the command (a block: once its count came).
    size_t dataLength() const;
    void take();

    const uint8_t address_;
    std::array<uint8_t, kFirstWord> bytes_{};
    std::array<uint16_t, kFirstBlock - kFirstWord> words_{};
    std::array<std::vector<uint8_t>, 0x100 - kFirstBlock> blocks_;

    uint8_t command_ = 0;          // the last command written: the register a read answers from
    uint8_t crc_ = 0;              // the PEC of the transaction so far
    std::vector<uint8_t> written_;  // this write's bytes: the command, then its data
    bool refused_ = false;         // a byte of this write was refused: nothing is taken
    bool pecChecked_ = false;      // this write ended with a PEC that matched
    std::vector<uint8_t> sending_;  // a register read's data, then its PEC
    size_t sent_ = 0;
    uint8_t next_ = 0;  // a memory read: the byte it sends next
};

}  // namespace platform
