// SPDX-License-Identifier: MIT
// A combined transfer made of a master's steps, and the checks every
// master's transfer relies on.
#include "base/bus_master.h"

#include <string>

#include "base/hex.h"

void CheckMessages(const std::vector<BusMessage>& messages) {
    for (size_t m = 0; m < messages.size(); ++m) {
        const BusMessage& message = messages[m];
        const std::string which = "message " + std::to_string(m + 1) + ": ";
        auto refuse = [&](const std::string& why) { throw BusError(BusFault::BadArgument, which + why); };
        if (message.address > 0x7F)
            refuse("address " + platform::Hex(message.address, 2) + " is not a 7-bit address (0x00..0x7F)");
        if (message.read && message.data.empty()) refuse("a read of no bytes cannot end on the bus");
        if (message.recvLen && (!message.read || message.data.size() > 2))
            refuse("a receive-length read holds its count byte and at most one byte after the block");
        if (message.noStart && m == 0) refuse("the first message of a transfer begins with a START");
    }
}

TransferResult BusMaster::transfer(std::vector<BusMessage>& messages) {
    TransferResult result;
    auto nak = [&](size_t m, size_t byte) {
        if (!result.firstNak) result.firstNak = BusPosition{m, byte};
        if (messages[m].ignoreNak) return false;
        result.fault = BusFault::NoAnswer;
        result.stoppedAt = {m, byte};
        return true;
    };
    for (size_t m = 0; m < messages.size() && result.ok(); ++m) {
        BusMessage& message = messages[m];
        if (!message.noStart) {
            if (m == 0) {
                start();
                if (ctsLagged()) {
                    result.fault = BusFault::CtsLag;
                    break;
                }
            } else {
                repeatedStart();
            }
            const bool addressed = sendByte(static_cast<uint8_t>(message.address << 1 | (message.read ? 1 : 0)));
            endAcknowledge();
            if (!addressed && nak(m, 0)) break;
        }
        if (!message.read) {
            for (size_t i = 0; i < message.data.size(); ++i) {
                const bool taken = sendByte(message.data[i]);
                endAcknowledge();
                if (!taken && nak(m, i + 1)) break;
            }
            continue;
        }
        for (size_t i = 0; i < message.data.size(); ++i) {
            message.data[i] = receiveByte();
            if (i == 0 && message.recvLen) {
                const uint8_t count = message.data[0];
                if (count == 0 || count > kMaxBlockLength) {
                    // The slave is told no more is wanted; the STOP ends it.
                    answer(false);
                    result.fault = BusFault::BadLength;
                    result.stoppedAt = {m, 1};
                    break;
                }
                message.data.insert(message.data.begin() + 1, count, 0);
            }
            answer(i + 1 < message.data.size() || message.ackLast);
        }
    }
    if (!messages.empty()) stop();
    return result;
}
