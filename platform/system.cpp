// The console and port of this run, and the runtime error exit.
#include "platform/system.h"

#include <cstdio>
#include <stdexcept>

namespace platform {

namespace {
Console* g_console = nullptr;
PortIo* g_port = nullptr;
std::string g_runtimeErrorLine;
}  // namespace

void Install(Console* console, PortIo* port) {
    g_console = console;
    g_port = port;
    if (console != nullptr) g_runtimeErrorLine.clear();  // a new run starts
}

Console& TheConsole() {
    if (g_console == nullptr) throw std::logic_error("no console installed");
    return *g_console;
}

PortIo& ThePort() {
    if (g_port == nullptr) throw std::logic_error("no port installed");
    return *g_port;
}

void RuntimeError(int code, uint16_t codeAddress) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.\r\n", code, codeAddress);
    g_runtimeErrorLine = line;
    if (g_console != nullptr) g_console->present();
    throw ProgramEnd{code};
}

std::string TakeRuntimeErrorLine() {
    std::string line;
    line.swap(g_runtimeErrorLine);
    return line;
}

}  // namespace platform
