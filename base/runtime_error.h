// SPDX-License-Identifier: MIT
// The runtime error exit: the line "Runtime error NNN at SSSS:OOOO." goes to
// standard output once the terminal is restored; nothing of the tool's
// closing sequence runs.
#pragma once

#include <cstdint>

namespace platform {

// Throws ProgramEnd with the code and its line.
[[noreturn]] void RuntimeError(int code, uint16_t codeAddress);

}  // namespace platform
