// Builds the port stack (backend, trace, pacing) and the console, runs a
// tool, and turns every way out into a restored terminal and an exit code.
#include "platform/runner.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/backends.h"
#include "platform/console.h"
#include "platform/curses_terminal.h"
#include "platform/sim_fixture.h"
#include "platform/system.h"

namespace platform {

namespace {
constexpr int kExitPortFailure = 1;
constexpr int kExitUsage = 2;
}  // namespace

int RunTool(const ToolInfo& tool, void (*flow)(), int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseOptions(tool, args);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n\n%s", tool.name, parsed.error.c_str(), UsageText(tool).c_str());
        return kExitUsage;
    }
    const Options& opt = *parsed.options;
    if (opt.help) {
        std::fputs(UsageText(tool).c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("%s %s\n", tool.name, PCFBENCH_VERSION);
        return 0;
    }

    // The port stack, innermost first: backend, trace, pacing.
    std::unique_ptr<SimFixture> sim;
    std::unique_ptr<PortIo> hardware;
    std::unique_ptr<PortIo> trace;
    std::unique_ptr<PortIo> paced;
    PortIo* port = nullptr;
    std::string failure;
    int code = 0;
    try {
        switch (opt.backend) {
            case Backend::Simulate:
                sim = std::make_unique<SimFixture>(SimFixture::Config{opt.simInputs, !opt.simAbsent});
                port = sim.get();
                break;
            case Backend::Tty: hardware = MakeTtyPort(opt.device); port = hardware.get(); break;
            case Backend::Direct: hardware = MakeDirectPort(); port = hardware.get(); break;
        }
    } catch (const PortFailure& e) {
        std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
        return kExitPortFailure;
    }
    if (!opt.traceFile.empty()) {
        try {
            SimFixture* s = sim.get();
            std::function<uint64_t()> clock = s ? std::function<uint64_t()>([s] { return s->nowUs(); })
                                                : std::function<uint64_t()>(MonotonicMicros);
            trace = MakeTracingPort(*port, opt.traceFile, clock, s);
            port = trace.get();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
            return kExitUsage;
        }
    }
    if (hardware) {
        // Real lines need real time between changes; the simulation does not.
        paced = MakePacedPort(*port);
        port = paced.get();
    }

    std::unique_ptr<Terminal> terminal;
    try {
        SimFixture* s = sim.get();
        std::function<std::vector<std::string>()> status;
        if (s) status = [s] { return s->status(); };
        terminal = MakeCursesTerminal(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
        return kExitPortFailure;
    }

    {
        Console console(*terminal);
        Install(&console, port);
        try {
            flow();
            console.endProgram(0);
        } catch (const ProgramEnd& end) {
            code = end.exitCode;
        } catch (const PortFailure& e) {
            failure = e.what();
            code = kExitPortFailure;
        }
        terminal->restore();
        Install(nullptr, nullptr);
    }
    // Completes the trace file before anything is reported.
    paced.reset();
    trace.reset();

    const std::string errorLine = TakeRuntimeErrorLine();
    if (!errorLine.empty()) {
        std::fputs(errorLine.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, failure.c_str());
    return code;
}

}  // namespace platform
