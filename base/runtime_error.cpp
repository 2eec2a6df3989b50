// SPDX-License-Identifier: MIT
// The runtime error exit and its line.
#include "base/runtime_error.h"

#include <cstdio>

#include "base/program_end.h"

namespace platform {

void RuntimeError(int code, uint16_t codeAddress) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.\r\n", code, codeAddress);
    throw ProgramEnd{code, line};
}

}  // namespace platform
