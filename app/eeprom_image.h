// SPDX-License-Identifier: MIT
// The simulated EEPROM's contents in a file: a binary image, byte n at
// offset n, as EEPROM programmers and dumps keep them.
#pragma once

#include <string>

#include "sim/sim_eeprom.h"

namespace app {

// An image of up to 256 bytes; the bytes after it read 0xFF, as erased.
// A missing file is an erased EEPROM when missingIsErased, an error
// otherwise. Throws PortFailure naming the file and the reason.
platform::SimEeprom::Contents LoadEepromImage(const std::string& path, bool missingIsErased);

// All 256 bytes, written whole or not at all: into a new file beside it
// that then takes its place (with its permissions, when it was there).
// Throws PortFailure naming the file and the reason.
void SaveEepromImage(const std::string& path, const platform::SimEeprom::Contents& contents);

}  // namespace app
