// SPDX-License-Identifier: MIT
// The bus master a session runs its transactions on. Two levels: the steps
// of a transaction (START, a byte out with its acknowledge, a byte in, the
// master's answer, STOP), which the expander vocabulary runs so that a
// tool's reaction to a missing acknowledge happens at the acknowledge; and
// a whole transfer of messages, which a backend that can send many line
// states at once (a USB adapter in bit-bang mode) runs in one exchange.
// The default master bit-bangs the steps on the port's modem-control lines,
// one line change per register write; its transfer is made of its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bus_fault.h"

// One message of a combined transfer, with the flags the kernel's i2c-dev
// interface gives a message.
struct BusMessage {
    bool read = false;
    uint8_t address = 0;        // 7-bit
    // write: the bytes to send (none: the address alone). read: resized to
    // the count and filled with what was read; with recvLen, sized 1 (the
    // count byte) plus what follows the block (1 for a PEC byte) before the
    // transfer, and the count byte, the block and those after it.
    std::vector<uint8_t> data;
    bool ackLast = false;    // read: the last byte acknowledged too, not answered with a NAK
    bool ignoreNak = false;  // a byte nobody acknowledged does not end the transfer
    bool noStart = false;    // no repeated START and address: its bytes go on from the message before
    bool recvLen = false;    // read: the first byte says how many follow (1..32), as an SMBus block read
};

// Where in a transfer a byte went unacknowledged.
struct BusPosition {
    size_t message = 0;  // index of the message
    size_t byte = 0;     // 0 its address byte, n its n-th data byte (1-based)
    bool operator==(const BusPosition&) const = default;
};

struct TransferResult {
    // None; NoAnswer when a byte nobody acknowledged ended it (at stoppedAt);
    // BadLength when a receive-length count was 0 or above 32; CtsLag when
    // CTS lagged the lines at its START (nothing was sent).
    BusFault fault = BusFault::None;
    BusPosition stoppedAt;                     // where it ended, when fault is not None
    std::optional<BusPosition> firstNak;       // the first byte nobody acknowledged, ended there or ignored
    bool ok() const { return fault == BusFault::None; }
};

// The largest block an SMBus block read may announce.
constexpr size_t kMaxBlockLength = 32;

class BusMaster {
public:
    virtual ~BusMaster() = default;

    // The steps, each on the lines before it returns.
    virtual void start() = 0;          // from the idle bus: START, the clock left low
    virtual void repeatedStart() = 0;  // from the clock low between bytes
    virtual void stop() = 0;           // from the clock low: STOP, the bus idle
    // Eight bits and the acknowledge clock up to its sample: true when a
    // slave pulled SDA low. The clock is left high.
    virtual bool sendByte(uint8_t b) = 0;
    // After sendByte: the clock falls with SDA released.
    virtual void endAcknowledge() = 0;
    // Eight bits read with SDA released; the clock left low.
    virtual uint8_t receiveByte() = 0;
    // The ninth clock of a received byte: ack pulls SDA low (another byte is wanted).
    virtual void answer(bool ack) = 0;
    // The last START found CTS behind the lines: it read SDA high while the
    // master itself held it low, so no acknowledge or bit read since can be
    // trusted. A master that samples its own pins at once never lags.
    virtual bool ctsLagged() const { return false; }

    // START, each message (its address byte with the read bit, then its
    // bytes) joined by repeated STARTs, one STOP. A byte nobody
    // acknowledged ends the transfer there with a STOP unless its message
    // ignores NAKs; a START that finds CTS lagging ends it at once with a
    // STOP and BusFault::CtsLag. The messages have been checked
    // (CheckMessages). This default runs on the steps; a master may run it
    // all at once.
    virtual TransferResult transfer(std::vector<BusMessage>& messages);
};

// Throws BusError(BadArgument) naming the message for an address above
// 0x7F, a read of no bytes (a slave that acknowledged drives its first bit
// at once: a read can only end after a byte), a receive-length read not
// sized 1 or 2, a first message without a START.
void CheckMessages(const std::vector<BusMessage>& messages);
