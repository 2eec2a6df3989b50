// SPDX-License-Identifier: MIT
// The register commands, as the command-line I2C tools have them: get (a
// byte, a word or a block at a register of a chip), set, and dump (a
// chip's registers as a table with an ASCII column).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/pcfbus/commands.h"

namespace pcfbus {

// Each takes its arguments from words[next] on (next is past its word).
std::optional<Command> ParseGet(const std::vector<std::string>& words, size_t& next, Source source, std::string& error);
std::optional<Command> ParseSet(const std::vector<std::string>& words, size_t& next, Source source, std::string& error);
std::optional<Command> ParseDump(const std::vector<std::string>& words, size_t& next, Source source, std::string& error);

// The table of a dump, byte for byte as the command-line tool prints it:
// bytes (modes b and i) in rows of 16 with their ASCII column, words (w)
// in rows of 8; "XX" for a register that did not answer, blanks outside
// first..last.
std::vector<std::string> DumpTable(bool words, unsigned first, const std::vector<std::optional<uint16_t>>& values);

}  // namespace pcfbus
