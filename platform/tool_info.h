// SPDX-License-Identifier: MIT
// What a tool needs to be a program: its name, help text and options
// (platform/options.h), and the runner's entry points: a tool's main() is
// one call of RunTool, or of RunScriptedTool for a tool without a screen.
#pragma once

#include "platform/options.h"

namespace platform {

// Parses the options, builds the port stack and the terminal, runs flow and
// gives the exit code; the terminal is restored on every way out.
int RunTool(const ToolInfo& tool, void (*flow)(), int argc, char** argv);

// A tool without a screen: parses the options (the commands are their
// operands), builds the port stack, installs the port and runs run, whose
// result is the exit code. No terminal is needed; a port failure is one
// line on standard error and exit status 1.
int RunScriptedTool(const ToolInfo& tool, int (*run)(const Options& options), int argc, char** argv);

}  // namespace platform
