// Builds the port stack and the terminal from the options, runs a tool's
// session, and turns every way out into a restored terminal and an exit code.
#include "platform/runner.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/curses_terminal.h"
#include "platform/installed.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/serial/backends.h"

namespace platform {

namespace {
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCtrlBreak = 255;

// What failed, in one line for the user.
std::string Describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const PortFailure& failure) {
        return failure.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& other) {
        return std::string("internal error: ") + other.what();
    } catch (...) {
        return "internal error: unknown exception";
    }
}
}  // namespace

PortStack BuildPortStack(const Options& opt) {
    PortStack s;
    switch (opt.backend) {
        case Backend::Simulate:
            s.sim_ = std::make_unique<SimFixture>(SimFixture::Config{opt.simInputs, !opt.simAbsent});
            s.top_ = s.sim_.get();
            break;
        case Backend::Tty: s.hardware_ = MakeTtyPort(opt.device); s.top_ = s.hardware_.get(); break;
        case Backend::Direct: s.hardware_ = MakeDirectPort(); s.top_ = s.hardware_.get(); break;
    }
    if (!opt.traceFile.empty()) {
        SimFixture* sim = s.sim_.get();
        std::function<uint64_t()> clock = sim ? std::function<uint64_t()>([sim] { return sim->nowUs(); })
                                              : std::function<uint64_t()>(MonotonicMicros);
        try {
            s.trace_ = MakeTracingPort(*s.top_, opt.traceFile, clock, sim);
        } catch (const std::runtime_error& e) {
            throw TraceError(e.what());
        }
        s.top_ = s.trace_.get();
    }
    if (s.hardware_) {
        // Real lines need real time between changes; the simulation does not.
        s.paced_ = MakePacedPort(*s.top_);
        s.top_ = s.paced_.get();
    }
    return s;
}

SessionResult RunSession(Terminal& terminal, PortIo& port, const std::function<void()>& flow) {
    SessionResult r;
    TakeRuntimeErrorLine();  // a new run starts
    {
        Console console(terminal);
        Install(&console, &port);
        try {
            flow();
            console.endProgram(0);
        } catch (const ProgramEnd& end) {
            r.exitCode = end.exitCode;
        } catch (...) {
            r.exitCode = kExitFailure;
            r.failure = Describe(std::current_exception());
        }
        try {
            console.present();  // what the write buffer still held
        } catch (...) {
        }
        r.screen = console.screen();
        Install(nullptr, nullptr);
        try {
            terminal.restore();
            // The console wrote the ^C on the tool's screen, which is gone now.
            if (r.exitCode == kExitCtrlBreak) terminal.writeAfterRestore("^C\r\n");
        } catch (...) {
            if (r.failure.empty()) r.failure = Describe(std::current_exception());
            if (r.exitCode == 0) r.exitCode = kExitFailure;
        }
    }
    r.runtimeErrorLine = TakeRuntimeErrorLine();
    return r;
}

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

    SessionResult result;
    {
        std::optional<PortStack> stack;
        try {
            stack.emplace(BuildPortStack(opt));
        } catch (const TraceError& e) {
            std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
            return kExitUsage;
        } catch (...) {
            std::fprintf(stderr, "%s: %s\n", tool.name, Describe(std::current_exception()).c_str());
            return kExitFailure;
        }
        std::unique_ptr<Terminal> terminal;
        try {
            SimFixture* sim = stack->fixture();
            std::function<std::vector<std::string>()> status;
            if (sim) status = [sim, bus = tool.usesBus] { return sim->status(bus); };
            terminal = MakeCursesTerminal(status);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
            return kExitFailure;
        }
        result = RunSession(*terminal, stack->port(), flow);
        // The stack goes with this scope: the trace is complete before anything is reported.
    }
    if (!result.runtimeErrorLine.empty()) {
        std::fputs(result.runtimeErrorLine.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!result.failure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, result.failure.c_str());
    return result.exitCode;
}

}  // namespace platform
