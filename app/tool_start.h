// SPDX-License-Identifier: MIT
// The start of every tool as a program, whether it draws a screen or runs
// a script: the standard descriptors kept, the command line parsed, --help
// and --version answered.
#pragma once

#include <variant>

#include "app/options.h"
#include "app/tool_info.h"

namespace app {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The options, or the exit code when the run ends here (a usage error,
// --help, --version).
std::variant<Options, int> StartFromCommandLine(const ToolInfo& tool, int argc, char** argv);

}  // namespace app
