// SPDX-License-Identifier: MIT
// Combined transfers for any chip on the fixture's bus: several messages,
// each a direction, a 7-bit address and its bytes, joined by repeated
// STARTs, as the command-line I2C tools and their scripts know them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One message of a combined transfer: a direction, a 7-bit address and its bytes.
struct BusMessage {
    bool read = false;
    uint8_t address = 0;        // 7-bit
    std::vector<uint8_t> data;  // write: the bytes to send; read: resized to the count and filled with what was read
};

struct TransferResult {
    bool ok = true;             // every address and written byte was acknowledged
    size_t failedMessage = 0;   // when !ok: the index of the message that was not acknowledged
    size_t failedByte = 0;      // when !ok: 0 its address byte, n its n-th data byte (1-based)
};

// START, each message (its address byte with the read bit, then its bytes
// written, or read with an acknowledge after each but the last), joined by
// repeated STARTs, one STOP at the end. A byte that is not acknowledged
// ends the transfer there with a STOP. Runs no NoAnswerReaction.
//
// Throws std::invalid_argument, before the bus is touched, for an address
// above 0x7F or a read of no bytes (a device that has acknowledged its
// address drives the first bit at once, so a read can only end after a
// byte). No messages: nothing is sent.
TransferResult Transfer(std::vector<BusMessage>& messages);
