// SPDX-License-Identifier: MIT
// A tool as a program: the command line, the bus session built from it, the
// terminal or the script's clock, the run, and what is reported at its end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_session.h"
#include "app/failure.h"
#include "app/run_files.h"
#include "app/run_session.h"
#include "app/script_time.h"
#include "app/tool_info.h"
#include "platform/console/curses_terminal.h"
#include "platform/console/signals.h"
#include "platform/program_end.h"
#include "platform/serial/device_check.h"

namespace app {

namespace {
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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

// A descriptor 0, 1 or 2 that is closed at start would be taken by the next
// file opened (the trace, the port), and what was meant for standard output
// would land in it. Each is opened on /dev/null the wrong way round for its
// use (the output ones for reading), so using it still fails as using the
// closed descriptor would: a result that cannot be written is an error.
void KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened < 0) ::_exit(kExitFailure);  // nothing could be trusted to go where it should
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The command line up to a built bus session: the options parsed, --help
// and --version answered, the trace file and a --device checked. Returns
// the exit code when the run ends here.
std::optional<int> StartFromCommandLine(const ToolInfo& tool, int argc, char** argv,
                                        std::unique_ptr<BusSession>& bus) {
    KeepStandardDescriptors();
    // A reader that goes away is a failed write the tool reports, not its
    // death with the trace unwritten and the lines as they were.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseOptions(tool, args);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.name, parsed.error.c_str(), tool.name);
        return kExitUsage;
    }
    const Options& opt = *parsed.options;
    if (opt.help) return PrintOut(tool, UsageText(tool));
    if (opt.version) return PrintOut(tool, std::string(tool.name) + " " + PCFBENCH_VERSION + "\n");
    if (const auto refused = CheckRunFiles(tool, opt)) {
        std::fprintf(stderr, "%s: %s\n", tool.name, refused->error.c_str());
        if (!refused->usage) return kExitFailure;
        std::fprintf(stderr, "Try '%s --help'.\n", tool.name);
        return kExitUsage;
    }
    if (opt.backend == Backend::Tty && !opt.device.empty()) {
        if (const auto why = platform::CheckSerialDevice(opt.device)) {
            std::fprintf(stderr, "%s: %s\n", tool.name, why->c_str());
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
        std::unique_ptr<BusSession> bus;
        if (const auto done = StartFromCommandLine(tool, argc, argv, bus)) return *done;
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

int RunScriptedTool(const ToolInfo& tool, int (*run)(const Options& options), int argc, char** argv) {
    int code = 0;
    std::string failure, traceFailure;
    {
        std::unique_ptr<BusSession> bus;
        if (const auto done = StartFromCommandLine(tool, argc, argv, bus)) return *done;
        try {
            platform::SessionSignals signals(false);
            ScriptTime time(bus->stack().port(), bus->stack().clockUs(), &signals, bus->fixture());
            bus->session().setTime(&time);
            SessionScope current(bus->session());
            code = run(bus->options());
        } catch (const platform::ProgramEnd& end) {
            code = end.exitCode;
        } catch (...) {
            code = kExitFailure;
            failure = Describe(std::current_exception());
        }
        bus->session().setTime(nullptr);
        traceFailure = FinishStack(bus->stack());
        if (!traceFailure.empty()) code = kExitFailure;
    }
    if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", tool.name, failure.c_str());
    if (!traceFailure.empty() && traceFailure != failure) std::fprintf(stderr, "%s: %s\n", tool.name, traceFailure.c_str());
    return code;
}

}  // namespace app
