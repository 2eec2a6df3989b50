// SPDX-License-Identifier: MIT
// Builds the port stack and the terminal from the options, runs a tool's
// session, and turns every way out into a restored terminal and an exit code.
#include "platform/runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/curses_terminal.h"
#include "platform/installed.h"
#include "platform/console/signals.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/script_session.h"
#include "platform/serial/backends.h"
#include "platform/serial/device_check.h"

namespace platform {

std::function<uint64_t()> PortStack::clockUs() const {
    if (SimFixture* sim = sim_.get()) return [sim] { return sim->nowUs(); };
    return MonotonicMicros;
}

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
    } catch (const TraceFailure& failure) {
        return failure.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& other) {
        return std::string("internal error: ") + other.what();
    } catch (...) {
        return "internal error: unknown exception";
    }
}

// The user's terminal, with the port told before every wait that the tool
// is about to wait, so the trace on disk is up to date while it does.
class IdleTellingTerminal final : public Terminal {
public:
    IdleTellingTerminal(Terminal& terminal, PortIo& port) : terminal_(terminal), port_(port) {}
    void present(const ScreenModel& screen) override { terminal_.present(screen); }
    void pump(int timeoutMs, KeyEvents& events) override {
        if (timeoutMs < 0) port_.idle();
        terminal_.pump(timeoutMs, events);
    }
    void delay(int ms, KeyEvents& events) override {
        port_.idle();
        terminal_.delay(ms, events);
    }
    void restore() override { terminal_.restore(); }

private:
    Terminal& terminal_;
    PortIo& port_;
};

// Text for standard output; a failure (a full disk, a closed pipe) is one
// line on standard error and exit 1.
int PrintOut(const ToolInfo& tool, const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    const int err = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool.name, std::strerror(err));
    return kExitFailure;
}
}  // namespace

void PortStack::finish() { top_->close(); }

PortStack BuildPortStack(const Options& opt, size_t simHistory) {
    PortStack s;
    switch (opt.backend) {
        case Backend::Simulate:
            s.sim_ = std::make_unique<SimFixture>(SimFixture::Config{
                opt.simInputs, !opt.simAbsent, opt.simAddress, opt.simCtsDelayUs, std::nullopt, simHistory});
            s.top_ = s.sim_.get();
            break;
        case Backend::Tty: s.hardware_ = MakeTtyPort(opt.device); s.top_ = s.hardware_.get(); break;
        case Backend::Direct: s.hardware_ = MakeDirectPort(); s.top_ = s.hardware_.get(); break;
    }
    if (!opt.traceFile.empty()) {
        s.trace_ = MakeTracingPort(*s.top_, opt.traceFile, s.clockUs(), s.sim_.get());
        s.top_ = s.trace_.get();
    }
    if (opt.settleUs > 0) {
        s.settle_ = MakeSettlingPort(*s.top_, opt.settleUs, s.sim_.get());
        s.top_ = s.settle_.get();
    }
    if (s.hardware_) {
        // Real lines need real time between changes; the simulation does not.
        s.paced_ = MakePacedPort(*s.top_);
        s.top_ = s.paced_.get();
    }
    return s;
}

SessionResult RunSession(Terminal& terminal, PortIo& port, const std::function<void()>& flow,
                         const Options& options) {
    SessionResult r;
    TakeRuntimeErrorLine();  // a new run starts
    {
        IdleTellingTerminal telling(terminal, port);
        Console console(telling);
        Install(&console, &port, &options);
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
            // The console wrote the ^C on the tool's screen, which may be gone now.
            if (r.exitCode == kExitCtrlBreak) terminal.writeAfterRestore("^C\r\n");
        } catch (...) {
            if (r.failure.empty()) r.failure = Describe(std::current_exception());
            if (r.exitCode == 0) r.exitCode = kExitFailure;
        }
    }
    r.runtimeErrorLine = TakeRuntimeErrorLine();
    return r;
}

namespace {

// The command line up to a built port stack: the options parsed, --help and
// --version answered, a --device checked. Returns the exit code when the
// run ends here.
std::optional<int> StartFromCommandLine(const ToolInfo& tool, int argc, char** argv, Options& opt,
                                        std::optional<PortStack>& stack) {
    // A reader that goes away is a failed write the tool reports, not its
    // death with the trace unwritten and the lines as they were.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseOptions(tool, args);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.name, parsed.error.c_str(), tool.name);
        return kExitUsage;
    }
    opt = *parsed.options;
    if (opt.help) return PrintOut(tool, UsageText(tool));
    if (opt.version) return PrintOut(tool, std::string(tool.name) + " " + PCFBENCH_VERSION + "\n");
    if (opt.backend == Backend::Tty && !opt.device.empty()) {
        if (const auto why = CheckSerialDevice(opt.device)) {
            std::fprintf(stderr, "%s: %s\n", tool.name, why->c_str());
            return kExitFailure;
        }
    }
    try {
        stack.emplace(BuildPortStack(opt));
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
        Options opt;
        std::optional<PortStack> stack;
        if (const auto done = StartFromCommandLine(tool, argc, argv, opt, stack)) return *done;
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
        result = RunSession(*terminal, stack->port(), flow, opt);
        traceFailure = FinishStack(*stack);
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

int RunScriptedTool(const ToolInfo& tool, int (*run)(const Options& options), int argc, char** argv) {
    int code = 0;
    std::string failure, traceFailure;
    {
        Options opt;
        std::optional<PortStack> stack;
        if (const auto done = StartFromCommandLine(tool, argc, argv, opt, stack)) return *done;
        try {
            SessionSignals signals(false);
            ScriptSession session(stack->port(), stack->clockUs(), &signals, &opt, stack->fixture());
            code = run(opt);
        } catch (const ProgramEnd& end) {
            code = end.exitCode;
        } catch (...) {
            code = kExitFailure;
            failure = Describe(std::current_exception());
        }
        traceFailure = FinishStack(*stack);
        if (!traceFailure.empty()) code = kExitFailure;
    }
    if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, failure.c_str());
    if (!traceFailure.empty() && traceFailure != failure) std::fprintf(stderr, "%s: %s\n", tool.name, traceFailure.c_str());
    return code;
}

}  // namespace platform
