// SPDX-License-Identifier: MIT
// The scripted tool: the expander's bus from the command line and from
// scripts: write, read, scan, a wiring check and watch, with plain output
// and exit codes a script can test.
#pragma once

#include <iosfwd>

#include "app/tool_info.h"

extern const app::ToolInfo kPcfbusInfo;

// Runs the commands of options (their operands, or the file of -f) on the
// port of the session in progress: results on out, one-line errors on err; the exit code.
int RunPcfbus(const app::Options& options, std::ostream& out, std::ostream& err);
