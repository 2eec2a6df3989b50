// SPDX-License-Identifier: MIT
// The SMBus transactions as I2C transfers, written once for every front end
// (Python's SMBus, the i2c-dev node): quick, byte, byte data, word data,
// process call, block data with its length byte, block process call, I2C
// block, each with or without PEC (CRC-8, polynomial x^8 + x^2 + x + 1,
// over every byte of the transaction, addresses included).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/bus_master.h"

namespace smbus {

// The kernel's transaction sizes (I2C_SMBUS_*), in its numbering.
enum class Size : uint32_t {
    Quick = 0,
    Byte = 1,
    ByteData = 2,
    WordData = 3,
    ProcCall = 4,
    BlockData = 5,
    I2cBlockBroken = 6,  // an I2C block read whose length the kernel takes from the caller, as I2cBlockData
    BlockProcCall = 7,
    I2cBlockData = 8,
};

// One transaction: direction, command (register) and data as the kernel's
// union i2c_smbus_data holds it: byte, word (low byte first on the bus),
// block[0] the count and block[1..] the bytes.
struct Request {
    uint8_t address = 0;  // 7-bit
    bool read = false;    // I2C_SMBUS_READ; for Quick the bit sent; for the calls, what is read back
    uint8_t command = 0;
    Size size = Size::Quick;
    bool pec = false;
    uint8_t byte = 0;
    uint16_t word = 0;
    std::array<uint8_t, kMaxBlockLength + 2> block{};
};

// CRC-8 as SMBus computes the packet error code, continuing from crc.
uint8_t Crc8(std::span<const uint8_t> bytes, uint8_t crc = 0);

// The messages of request, for a transfer.
std::vector<BusMessage> Messages(const Request& request);

// Runs request through transfer (the session's, or a test's) and fills in
// what it read. Throws BusError: BadArgument for a size or count it cannot
// take (a block of 0 or more than 32 bytes written), NoAnswer for a byte
// nobody acknowledged, BadLength for a block count read outside 1..32,
// PecMismatch for a PEC byte that does not match; and what transfer throws.
void Run(Request& request, const std::function<TransferResult(std::vector<BusMessage>&)>& transfer);

}  // namespace smbus
