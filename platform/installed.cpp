// SPDX-License-Identifier: MIT
// The console, port and options of this run.
#include "platform/installed.h"

#include <stdexcept>

namespace platform {

namespace {
Console* g_console = nullptr;
PortIo* g_port = nullptr;
const Options* g_options = nullptr;
}  // namespace

void Install(Console* console, PortIo* port, const Options* options) {
    g_console = console;
    g_port = port;
    g_options = options;
}

Console& TheConsole() {
    if (g_console == nullptr) throw std::logic_error("no console installed");
    return *g_console;
}

PortIo& ThePort() {
    if (g_port == nullptr) throw std::logic_error("no port installed");
    return *g_port;
}

Console* InstalledConsole() { return g_console; }

const Options& TheOptions() {
    static const Options defaults;
    return g_options != nullptr ? *g_options : defaults;
}

}  // namespace platform
