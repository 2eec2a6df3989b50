// SPDX-License-Identifier: MIT
// The scan command: the expander's addresses, every address a chip may
// have (all), or FIRST..LAST, each probed with its address byte and a STOP;
// the answers a line each, or with --grid as a table for a person.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "tools/pcfbus/commands.h"

namespace pcfbus {

// Its arguments from words[next] on (next is past the word scan).
std::optional<Command> ParseScan(const std::vector<std::string>& words, size_t& next, Source source,
                                 std::string& error);

// Rows 00: to 70: of columns 0..f as the command-line I2C tools draw a
// bus, byte for byte: "--" for an address probed that was silent, its
// number for one that answered, blanks where nothing was probed, each cell
// with the blank after it.
std::vector<std::string> ScanGrid(const app::ScanRange& probed, const std::vector<unsigned>& answered);

}  // namespace pcfbus
