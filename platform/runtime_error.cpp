// SPDX-License-Identifier: MIT
// The runtime error exit and its line.
#include "platform/runtime_error.h"

#include <cstdio>

#include "platform/installed.h"
#include "platform/program_end.h"

namespace platform {

namespace {
std::string g_runtimeErrorLine;
}  // namespace

void RuntimeError(int code, uint16_t codeAddress) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.\r\n", code, codeAddress);
    g_runtimeErrorLine = line;
    if (Console* console = InstalledConsole()) console->present();
    throw ProgramEnd{code};
}

std::string TakeRuntimeErrorLine() {
    std::string line;
    line.swap(g_runtimeErrorLine);
    return line;
}

}  // namespace platform
