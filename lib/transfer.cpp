// SPDX-License-Identifier: MIT
// Combined transfers on the bus master's primitives.
#include "lib/transfer.h"

#include <stdexcept>
#include <string>

#include "lib/bus.h"
#include "platform/hex.h"

namespace {

void CheckMessages(const std::vector<BusMessage>& messages) {
    for (size_t m = 0; m < messages.size(); ++m) {
        const BusMessage& message = messages[m];
        const std::string which = "message " + std::to_string(m + 1) + ": ";
        if (message.address > 0x7F)
            throw std::invalid_argument(which + "address " + platform::Hex(message.address, 2) +
                                        " is not a 7-bit address (0x00..0x7F)");
        if (message.read && message.data.empty())
            throw std::invalid_argument(which + "a read of no bytes cannot end on the bus");
    }
}

// The message's bytes; the number of the first one not acknowledged (1-based), 0 when all were.
size_t RunMessage(BusMessage& message) {
    if (message.read) {
        for (size_t i = 0; i < message.data.size(); ++i) {
            message.data[i] = ReadBusByte();
            if (i + 1 < message.data.size()) SendAck();
            else SendNoAck();
        }
        return 0;
    }
    for (size_t i = 0; i < message.data.size(); ++i)
        if (!SendBusByte(message.data[i])) return i + 1;
    return 0;
}

}  // namespace

TransferResult Transfer(std::vector<BusMessage>& messages) {
    CheckMessages(messages);
    TransferResult result;
    if (messages.empty()) return result;
    for (size_t m = 0; m < messages.size(); ++m) {
        BusMessage& message = messages[m];
        if (m == 0) BusStart();
        else BusRepeatedStart();
        const bool addressed = SendBusByte(AddressByte(message.address, message.read));
        const size_t unanswered = addressed ? RunMessage(message) : 0;
        if (!addressed || unanswered != 0) {
            result = {false, m, unanswered};
            break;
        }
    }
    BusStop();
    return result;
}
