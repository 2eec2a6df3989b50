// SPDX-License-Identifier: MIT
// The simulated EEPROM's contents in a file: a binary image, byte n at
// offset n, as EEPROM programmers and dumps keep them.
#pragma once

#include <string>

#include "sim/sim_eeprom.h"

namespace app {

// An image of up to 256 bytes; the bytes after it read 0xFF, as erased.
// Anything but a regular file is refused without being opened for long
// (a FIFO is never waited on). With forSaving, a missing file is an erased
// EEPROM, and a file that could not be saved at the end is refused now,
// before the run writes anything to it; without it, a missing file is an
// error. Throws PortFailure naming the file and the reason.
platform::SimEeprom::Contents LoadEepromImage(const std::string& path, bool forSaving);

// All 256 bytes, as a careful editor saves a file: a symbolic link is
// followed and its target written. A new file, complete and synced, takes
// the old one's place (with its owner, group and mode), or takes the name
// when there was none; a killed run leaves no file behind. A file with
// other hard links, or one whose owner a new file cannot have, is written
// in place instead, in one write, so its links and owner stay. Throws
// PortFailure naming the file and the reason.
void SaveEepromImage(const std::string& path, const platform::SimEeprom::Contents& contents);

}  // namespace app
