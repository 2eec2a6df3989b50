// SPDX-License-Identifier: MIT
// The scripted tool: the expander's bus from the command line and from
// scripts: write, read, scan, a wiring check and watch, with plain output
// and exit codes a script can test.
#pragma once

#include <iosfwd>

#include "platform/tool_info.h"

extern const platform::ToolInfo kPcfbusInfo;

// Runs the commands of options (their operands, or the file of -f) on the
// installed port: results on out, one-line errors on err; the exit code.
int RunPcfbus(const platform::Options& options, std::ostream& out, std::ostream& err);
