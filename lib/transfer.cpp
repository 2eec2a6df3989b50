// SPDX-License-Identifier: MIT
// Combined transfers on the session's bus master.
#include "lib/transfer.h"

#include "lib/session.h"

TransferResult Transfer(std::vector<BusMessage>& messages) {
    CheckMessages(messages);
    if (messages.empty()) return {};
    return ThisSession().master().transfer(messages);
}
