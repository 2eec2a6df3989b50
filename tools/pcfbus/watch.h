// SPDX-License-Identifier: MIT
// The watch command: the pins read on a fixed period, each change
// reported, until a count, a value, a timeout or a signal ends it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/pcfbus/commands.h"

namespace pcfbus {

// Its arguments from words[next] on (next is past the word watch).
std::optional<Command> ParseWatch(const std::vector<std::string>& words, size_t& next, Source source,
                                  std::string& error);

}  // namespace pcfbus
