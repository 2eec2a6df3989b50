// SPDX-License-Identifier: MIT
// A screen tool as a program: the command line, the bus session built from
// it, the terminal, the run, and what is reported at its end.
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/bus_session.h"
#include "app/failure.h"
#include "app/run_files.h"
#include "app/run_session.h"
#include "app/tool_start.h"
#include "base/program_end.h"
#include "platform/console/curses_terminal.h"
#include "platform/serial/device_check.h"

namespace app {

namespace {

// The files and the device checked, the bus session built; the exit code when the run ends here.
std::optional<int> BuildSession(const ToolInfo& tool, const Options& opt, std::unique_ptr<BusSession>& bus) {
    if (const auto refused = CheckRunFiles(tool, opt)) {
        std::fprintf(stderr, "%s: %s\n", tool.name, refused->error.c_str());
        if (!refused->usage) return kExitFailure;
        std::fprintf(stderr, "Try '%s --help'.\n", tool.name);
        return kExitUsage;
    }
    if (opt.backend == Backend::Tty && !opt.device.empty()) {
        if (const auto why = platform::CheckSerialDevice(opt.device)) {
            std::fprintf(stderr, "%s: %s\n", tool.name, why->what());
            return kExitFailure;
        }
    }
    try {
        bus = std::make_unique<BusSession>(opt);
    } catch (...) {
        std::fprintf(stderr, "%s: %s\n", tool.name, Describe(std::current_exception()).c_str());
        return kExitFailure;
    }
    return std::nullopt;
}

// Completes the trace before anything is reported; the failure of it (""
// when none) changes the exit status.
std::string FinishStack(PortStack& stack) {
    try {
        stack.finish();
    } catch (...) {
        return Describe(std::current_exception());
    }
    return {};
}

}  // namespace

int RunTool(const ToolInfo& tool, void (*flow)(), int argc, char** argv) {
    SessionResult result;
    std::string traceFailure;
    {
        auto started = StartFromCommandLine(tool, argc, argv);
        if (const int* done = std::get_if<int>(&started)) return *done;
        std::unique_ptr<BusSession> bus;
        if (const auto done = BuildSession(tool, std::get<Options>(started), bus)) return *done;
        std::unique_ptr<platform::Terminal> terminal;
        try {
            platform::SimFixture* sim = bus->fixture();
            std::function<std::vector<std::string>()> status;
            if (sim) status = [sim, withBus = tool.usesBus] { return sim->status(withBus); };
            terminal = platform::MakeCursesTerminal(status);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
            return kExitFailure;
        }
        // The expander tools reach the bus from the idle lines of their line
        // reset: the adapter's settle is measured there, before the first START.
        if (tool.usesBus) bus->measureSettleAtFirstIdle();
        result = RunSession(*terminal, bus->session(), flow);
        traceFailure = FinishStack(bus->stack());
        if (!traceFailure.empty()) result.exitCode = kExitFailure;
    }
    if (!result.runtimeErrorLine.empty()) {
        std::fputs(result.runtimeErrorLine.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!result.failure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, result.failure.c_str());
    if (!traceFailure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, traceFailure.c_str());
    return result.exitCode;
}

}  // namespace app
