// The console and the port of this run, as the tool library reaches them.
// One of each per process (or per in-process test run).
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/port_io.h"

namespace platform {

void Install(Console* console, PortIo* port);
Console& TheConsole();
PortIo& ThePort();

// Ends the program with a runtime error: the line "Runtime error NNN at
// SSSS:OOOO." goes to standard output once the terminal is restored; nothing
// of the tool's closing sequence runs.
[[noreturn]] void RuntimeError(int code, uint16_t codeAddress);

// The runtime error line of the run that just ended ("" when none); cleared by reading.
std::string TakeRuntimeErrorLine();

}  // namespace platform
