// SPDX-License-Identifier: MIT
// The console, the port and the options of the run in progress, as the
// tool library reaches them. One of each per process (or per in-process
// test run); the session runner installs them.
#pragma once

#include "platform/console/console.h"
#include "platform/options.h"
#include "platform/serial/port_io.h"

namespace platform {

void Install(Console* console, PortIo* port, const Options* options = nullptr);
Console& TheConsole();       // throws std::logic_error when none is installed
PortIo& ThePort();
Console* InstalledConsole();  // nullptr when none
const Options& TheOptions();  // the defaults when none are installed

}  // namespace platform
