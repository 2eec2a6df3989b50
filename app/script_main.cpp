// SPDX-License-Identifier: MIT
// A tool without a screen as a program: the command line, the bus service
// built from it, the script's clock and signals, the run, and what is
// reported at its end.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/bus_service.h"
#include "app/failure.h"
#include "app/script_time.h"
#include "app/tool_start.h"
#include "base/program_end.h"
#include "platform/console/signals.h"

namespace app {

int RunScriptedTool(const ToolInfo& tool, int (*run)(BusService& bus), int argc, char** argv) {
    auto started = StartFromCommandLine(tool, argc, argv);
    if (const int* done = std::get_if<int>(&started)) return *done;
    const Options& options = std::get<Options>(started);
    int code = 0;
    std::string failure, closeFailure;
    std::optional<platform::SessionSignals> signals;
    try {
        signals.emplace(false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
        return kExitFailure;
    }
    {
        std::unique_ptr<BusService> bus;
        try {
            // A signal ends a long call (a transfer of thousands of bytes, a
            // scan on a slow adapter) at its next line change, and the bus
            // with nine clocks and a STOP, not once the call is done.
            ServiceSetUp setUp;
            setUp.interrupted = [&signals] { return signals->ending(); };
            setUp.recoverWhenInterrupted = true;
            bus = std::make_unique<BusService>(tool, options, std::move(setUp));
        } catch (const UsageError& e) {
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.name, e.what(), tool.name);
            return kExitUsage;
        } catch (...) {
            std::fprintf(stderr, "%s: %s\n", tool.name, Describe(std::current_exception()).c_str());
            return kExitFailure;
        }
        try {
            ScriptTime time(bus->session().port(), bus->clock(), &*signals);
            bus->session().setTime(&time);
            SessionScope current(bus->session());
            code = run(*bus);
        } catch (const platform::ProgramEnd& end) {
            code = end.exitCode;
        } catch (...) {
            code = kExitFailure;
            failure = Describe(std::current_exception());
        }
        bus->session().setTime(nullptr);
        // Ended by a signal: the lines stay as they are.
        if (code > 128) bus->leaveLines();
        try {
            bus->close();
        } catch (...) {
            closeFailure = Describe(std::current_exception());
            code = kExitFailure;
        }
    }
    if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, failure.c_str());
    if (!closeFailure.empty() && closeFailure != failure) std::fprintf(stderr, "%s: %s\n", tool.name, closeFailure.c_str());
    return code;
}

}  // namespace app
