// SPDX-License-Identifier: MIT
// The transfer command: any chip on the bus, in the message syntax the
// command-line I2C tools use: w<N>@ADDR and its N bytes, r<N>[@ADDR],
// joined by repeated STARTs into one transfer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/pcfbus/commands.h"

namespace pcfbus {

// Its messages from words[next] on (next is past the word transfer), up
// to the first word that is no message.
std::optional<Command> ParseTransfer(const std::vector<std::string>& words, size_t& next, Source source,
                                     std::string& error);

}  // namespace pcfbus
