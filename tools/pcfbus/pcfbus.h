// SPDX-License-Identifier: MIT
// The scripted tool: the expander's bus from the command line, from a
// command file and from a session over standard input, with text or JSON
// Lines output and exit codes a script can test.
#pragma once

#include <iosfwd>

#include "app/bus_service.h"
#include "app/tool_info.h"

extern const app::ToolInfo kPcfbusInfo;

struct PcfbusIo {
    std::ostream& out;  // results (and in a session or with --json, errors too)
    std::ostream& err;  // one-line errors
    int inFd = 0;       // -f - and serve read this
    int outFd = 1;      // out's descriptor, watched for a reader that goes away; -1: none
};

// Runs the commands of the service's options (its operands, the file of
// -f, or serve's standard input) on its bus; the exit code. The service's
// session is current, with the script's time.
int RunPcfbus(app::BusService& bus, const PcfbusIo& io);
