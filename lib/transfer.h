// SPDX-License-Identifier: MIT
// Combined transfers for any chip on the fixture's bus: several messages,
// each a direction, a 7-bit address and its bytes, joined by repeated
// STARTs, as the command-line I2C tools and their scripts know them.
#pragma once

#include <vector>

#include "base/bus_master.h"

// The messages checked (BusError BadArgument before the bus is touched),
// then run on the session's bus master: START, each message joined by
// repeated STARTs, one STOP. A byte that is not acknowledged ends the
// transfer there with a STOP, unless its message ignores NAKs. Runs no
// NoAnswerReaction. No messages: nothing is sent.
TransferResult Transfer(std::vector<BusMessage>& messages);
