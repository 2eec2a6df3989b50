// SPDX-License-Identifier: MIT
// The SMBus transactions as the I2C messages they stand for, as a kernel
// bus without native SMBus support emulates them.
#include "lib/smbus.h"

#include <string>

#include "base/hex.h"

namespace smbus {

namespace {

uint8_t AddressByte(const BusMessage& m) { return static_cast<uint8_t>(m.address << 1 | (m.read ? 1 : 0)); }

// The PEC over one message: its address byte, then its bytes.
uint8_t MessagePec(const BusMessage& m, uint8_t crc, size_t count) {
    const uint8_t address = AddressByte(m);
    crc = Crc8({&address, 1}, crc);
    return Crc8({m.data.data(), count}, crc);
}

bool HasPec(const Request& r) { return r.pec && r.size != Size::Quick && r.size != Size::I2cBlockData && r.size != Size::I2cBlockBroken; }

[[noreturn]] void Refuse(const std::string& why) { throw BusError(BusFault::BadArgument, why); }

BusMessage Write(uint8_t address, std::vector<uint8_t> bytes) { return {.read = false, .address = address, .data = std::move(bytes)}; }
BusMessage Read(uint8_t address, size_t count) { return {.read = true, .address = address, .data = std::vector<uint8_t>(count)}; }

}  // namespace

uint8_t Crc8(std::span<const uint8_t> bytes, uint8_t crc) {
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::vector<BusMessage> Messages(const Request& r) {
    const uint8_t a = r.address;
    const uint8_t lo = static_cast<uint8_t>(r.word & 0xFF), hi = static_cast<uint8_t>(r.word >> 8);
    const size_t count = r.block[0];
    auto blockBytes = [&](std::vector<uint8_t> head) {
        head.insert(head.end(), r.block.begin() + 1, r.block.begin() + 1 + static_cast<ptrdiff_t>(count));
        return head;
    };
    std::vector<BusMessage> m;
    switch (r.size) {
        case Size::Quick:
            // A slave that acknowledged a read drives SDA at once, and a STOP
            // cannot be made over it: a quick read reads a byte and NAKs it.
            m = {r.read ? Read(a, 1) : Write(a, {})};
            break;
        case Size::Byte: m = {r.read ? Read(a, 1) : Write(a, {r.command})}; break;
        case Size::ByteData:
            m = r.read ? std::vector{Write(a, {r.command}), Read(a, 1)} : std::vector{Write(a, {r.command, r.byte})};
            break;
        case Size::WordData:
            m = r.read ? std::vector{Write(a, {r.command}), Read(a, 2)} : std::vector{Write(a, {r.command, lo, hi})};
            break;
        case Size::ProcCall: m = {Write(a, {r.command, lo, hi}), Read(a, 2)}; break;
        case Size::BlockData:
            if (r.read) {
                m = {Write(a, {r.command}), Read(a, 1)};
                m[1].recvLen = true;
            } else {
                if (count > kMaxBlockLength) Refuse("a block write of " + std::to_string(count) + " bytes: at most 32");
                m = {Write(a, blockBytes({r.command, static_cast<uint8_t>(count)}))};
            }
            break;
        case Size::BlockProcCall:
            if (count > kMaxBlockLength) Refuse("a block process call of " + std::to_string(count) + " bytes: at most 32");
            m = {Write(a, blockBytes({r.command, static_cast<uint8_t>(count)})), Read(a, 1)};
            m[1].recvLen = true;
            break;
        case Size::I2cBlockBroken:
        case Size::I2cBlockData:
            if (count < 1 || count > kMaxBlockLength)
                Refuse("an I2C block of " + std::to_string(count) + " bytes: 1..32");
            m = r.read ? std::vector{Write(a, {r.command}), Read(a, count)} : std::vector{Write(a, blockBytes({r.command}))};
            break;
        default: Refuse("no SMBus transaction of size " + std::to_string(static_cast<uint32_t>(r.size)));
    }
    if (HasPec(r)) {
        // A write alone carries its PEC; a read asks for one more byte, the slave's.
        if (m.size() == 1 && !m[0].read) m[0].data.push_back(MessagePec(m[0], 0, m[0].data.size()));
        if (m.back().read) m.back().data.push_back(0);
    }
    return m;
}

void Run(Request& r, const std::function<TransferResult(std::vector<BusMessage>&)>& transfer) {
    std::vector<BusMessage> m = Messages(r);
    const TransferResult result = transfer(m);
    if (result.fault == BusFault::NoAnswer) {
        const BusPosition at = result.stoppedAt;
        throw BusError(BusFault::NoAnswer, "no answer from " + platform::Hex(r.address, 2) + " to " +
                                               (at.byte == 0 ? std::string("its address byte")
                                                             : "data byte " + std::to_string(at.byte)) +
                                               (m.size() > 1 ? " of message " + std::to_string(at.message + 1) : ""));
    }
    if (result.fault == BusFault::BadLength)
        throw BusError(BusFault::BadLength, "block length " + std::to_string(m.back().data[0]) + " from " +
                                                platform::Hex(r.address, 2) + ": outside 1..32");
    if (!result.ok()) throw BusError(result.fault, FaultName(result.fault));
    BusMessage& last = m.back();
    if (!last.read) return;
    if (HasPec(r)) {
        const uint8_t got = last.data.back();
        last.data.pop_back();
        const uint8_t partial = m.size() > 1 ? MessagePec(m[0], 0, m[0].data.size()) : 0;
        const uint8_t want = MessagePec(last, partial, last.data.size());
        if (got != want)
            throw BusError(BusFault::PecMismatch, "PEC from " + platform::Hex(r.address, 2) + " is " +
                                                      platform::Hex(got, 2) + ", not " + platform::Hex(want, 2));
    }
    switch (r.size) {
        case Size::Quick: break;
        case Size::Byte:
        case Size::ByteData: r.byte = last.data[0]; break;
        case Size::WordData:
        case Size::ProcCall: r.word = static_cast<uint16_t>(last.data[0] | last.data[1] << 8); break;
        case Size::BlockData:
        case Size::BlockProcCall:
            for (size_t i = 0; i < last.data.size() && i < r.block.size(); ++i) r.block[i] = last.data[i];
            break;
        case Size::I2cBlockBroken:
        case Size::I2cBlockData:
            for (size_t i = 0; i < last.data.size(); ++i) r.block[i + 1] = last.data[i];
            break;
    }
}

}  // namespace smbus
