// The console and port of this run.
#include "platform/installed.h"

#include <stdexcept>

namespace platform {

namespace {
Console* g_console = nullptr;
PortIo* g_port = nullptr;
}  // namespace

void Install(Console* console, PortIo* port) {
    g_console = console;
    g_port = port;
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

}  // namespace platform
