// SPDX-License-Identifier: MIT
// The runtime error exit: the line "Runtime error NNN at SSSS:OOOO." goes to
// standard output once the terminal is restored; nothing of the tool's
// closing sequence runs.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

[[noreturn]] void RuntimeError(int code, uint16_t codeAddress);

// The runtime error line of the run that just ended ("" when none); cleared by reading.
std::string TakeRuntimeErrorLine();

}  // namespace platform
