// SPDX-License-Identifier: MIT
// What a tool needs to be a program: its name and help text, and the
// runner's entry points: a tool's main() is one call of RunTool, or of
// RunScriptedTool for a tool without a screen.
#pragma once

namespace app {

struct Options;
class BusService;

// What a tool tells the option parser and the runner about itself.
struct ToolInfo {
    const char* name;
    const char* summary;    // two lines: what the tool does and which keys it takes
    bool usesBus;           // the bus options only make sense for the expander tools
    bool scripted = false;  // commands on the command line, no screen
};

// Parses the options, builds the bus session and the terminal, runs flow
// and gives the exit code; the terminal is restored on every way out.
int RunTool(const ToolInfo& tool, void (*flow)(), int argc, char** argv);

// A tool without a screen: parses the options (the commands are their
// operands), builds the bus service (its port not opened yet), makes its
// session current with the script's clock and runs run, whose result is the
// exit code; then closes the service (the lines stay as they stand when run
// was ended by a signal, status above 128). No terminal is needed; a port
// failure is one line on standard error and exit status 1.
int RunScriptedTool(const ToolInfo& tool, int (*run)(BusService& bus), int argc, char** argv);

}  // namespace app
