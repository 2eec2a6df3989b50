// The way every tool runs: options, terminal, port backend, the tool's main
// flow, and one way out that restores the terminal and gives the exit code.
#pragma once

#include "platform/options.h"

namespace platform {

int RunTool(const ToolInfo& tool, void (*flow)(), int argc, char** argv);

}  // namespace platform
