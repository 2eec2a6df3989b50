// SPDX-License-Identifier: MIT
// The scripted tool's runs. Commands on the command line or in a file are
// all checked before the first one runs, so a usage error touches nothing;
// then they run in order, and the first that fails ends the run. A session
// (serve) runs each line as it arrives and answers it, whatever it gives.
#include "tools/pcfbus/pcfbus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "base/bus_fault.h"
#include "base/named_file.h"
#include "base/program_end.h"
#include "lib/script.h"
#include "tools/pcfbus/answers.h"
#include "tools/pcfbus/bus_results.h"
#include "tools/pcfbus/commands.h"
#include "tools/pcfbus/i2c_dev.h"
#include "tools/pcfbus/line_reader.h"

using namespace pcfbus;

namespace {
// The help's head: what the tool does and its commands, from the command table.
const std::string kSummary =
    "Drives the fixture's PCF8574, and any other chip on its bus, from scripts and\n"
    "test rigs. Commands run in the order given on one port; -f FILE reads them one\n"
    "per line; serve answers each line of standard input as it comes; i2c-dev N\n"
    "serves the bus as /dev/i2c-N for the Linux I2C tools and smbus2.\n\nCommands:\n" +
    CommandHelp();
}  // namespace

const app::ToolInfo kPcfbusInfo{"pcfbus", kSummary.c_str(), true, true};

namespace {

// A command file this long is a mistake or a producer that never stops;
// a longer run is a session (serve).
constexpr size_t kMaxCommands = 100000;

struct Parsed {
    std::vector<Command> commands;
    int status = 0;     // not 0: the run ends here with it
    std::string error;  // its line, without "pcfbus: "
};

Parsed ParseOperands(const std::vector<std::string>& operands) {
    Parsed p;
    for (size_t next = 0; next < operands.size();) {
        auto command = ParseCommand(operands, next, Source::CommandLine, p.error);
        if (!command) {
            p.status = kExitUsage;
            return p;
        }
        p.commands.push_back(std::move(*command));
    }
    return p;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The commands of a file, or of standard input for "-".
Parsed ReadCommandFile(const std::string& file, int stdinFd) {
    Parsed p;
    const bool isStdin = file == "-";
    const std::string name = isStdin ? "standard input" : app::Printable(file);
    int fd = stdinFd;
    if (!isStdin) {
        // Not blocking in open(): a FIFO without a writer is waited for in the
        // reader, where signals are seen. A device is never opened.
        std::string why;
        fd = platform::OpenToRead(file, platform::FileKind::RegularOrFifo, why);
        if (fd < 0) {
            p.status = kExitFailure;
            p.error = "cannot read the command file " + name + ": " + why;
            return p;
        }
    }
    LineReader reader(fd);
    for (std::string line;;) {
        const LineReader::Got got = reader.next(line);
        const std::string where = name + " line " + std::to_string(reader.number()) + ": ";
        if (got == LineReader::Got::End) break;
        if (got == LineReader::Got::Signal) {
            p.status = 128 + reader.signal();
            break;
        }
        if (got == LineReader::Got::Failed) {
            p.status = kExitFailure;
            p.error = "cannot read the command file " + name + ": " + std::strerror(reader.errnum());
            break;
        }
        if (got == LineReader::Got::TooLong) {
            p.status = kExitUsage;
            p.error = where + "longer than " + std::to_string(LineReader::kMaxLine) + " characters";
            break;
        }
        // The byte-order mark some editors put before UTF-8 text.
        if (reader.number() == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, kByteOrderMark.size());
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty()) continue;
        auto command = ParseLine(words, Source::File, p.error);
        if (!command) {
            p.status = kExitUsage;
            p.error = where + p.error;
            break;
        }
        if (p.commands.size() == kMaxCommands) {
            p.status = kExitUsage;
            p.error = name + ": more than " + std::to_string(kMaxCommands) +
                      " commands; use 'pcfbus serve' for a longer run";
            break;
        }
        p.commands.push_back(std::move(*command));
    }
    if (!isStdin) close(fd);
    if (p.status != 0) p.commands.clear();
    return p;
}

// One command, one call on the bus; a port or trace failure is answered
// where answers go before it ends the tool (the runner reports it on
// standard error).
Result RunOne(const Command& c, RunContext& ctx) {
    try {
        Result r;
        try {
            ctx.bus.call([&] { r = c.run(ctx); });
        } catch (const BusError& e) {
            r = Faulted(e);
        }
        return r;
    } catch (const platform::PortFailure& failure) {
        if (ctx.answers.errorsOnOutput()) ctx.answers.answer(c.name, c.label, Failure(kExitFailure, failure.what()));
        throw;
    } catch (const platform::TraceFailure& failure) {
        if (ctx.answers.errorsOnOutput()) ctx.answers.answer(c.name, c.label, Failure(kExitFailure, failure.what()));
        throw;
    }
}

// A reader that went away ends the run quietly, as the shell's own tools
// end; any other failed write is said.
int OutputFailed(std::ostream& err, const Answers& answers) {
    // A signal that came while the output had no room ends the run as any signal does.
    if (const int sig = EndSignal()) return 128 + sig;
    // A reader that went away ends the run quietly, as the shell's own tools end.
    if (answers.outputErrno() != EPIPE) err << "pcfbus: " << answers.outputError() << std::endl;
    return kExitFailure;
}

// Opens the port: 0, or 128 + the signal that cut the opening short.
int Open(RunContext& ctx) {
    try {
        ctx.bus.open();
    } catch (const BusError& e) {
        if (e.fault() != BusFault::Interrupted) throw;
        return 128 + EndSignal();
    }
    return 0;
}

int RunCommands(const std::vector<Command>& commands, RunContext& ctx, std::ostream& err) {
    int code = 0;
    bool touched = false;
    for (const Command& c : commands) {
        if (const int sig = EndSignal()) return 128 + sig;  // asked to end: the lines stay as they are
        if (!touched) {
            if (const int ended = Open(ctx)) return ended;
            touched = true;
        }
        const Result r = RunOne(c, ctx);
        if (r.status > 128) return r.status;  // ended by a signal: the lines stay as they are
        if (r.outputFailed || !ctx.answers.answer(c.name, c.label, r)) {
            code = OutputFailed(err, ctx.answers);
            break;
        }
        code = r.status;
        if (code != 0 || r.endsRun) break;
    }
    return code;
}

// serve: a line, its command run at once, its one answer line; the bus idle between lines.
int Serve(RunContext& ctx, int inFd, std::ostream& err) {
    if (const int ended = Open(ctx)) return ended;
    const uint64_t began = NowUs();
    ctx.answers.stampTimes([began] { return NowUs() - began; });
    LineReader reader(inFd);
    for (std::string line;;) {
        if (const int sig = EndSignal()) return 128 + sig;
        const LineReader::Got got = reader.next(line);
        const std::string where = "line " + std::to_string(reader.number()) + ": ";
        if (got == LineReader::Got::End) break;
        if (got == LineReader::Got::Signal) return 128 + reader.signal();
        if (got == LineReader::Got::Failed) {
            err << "pcfbus: standard input: " << std::strerror(reader.errnum()) << std::endl;
            return kExitFailure;
        }
        bool answered = true;
        if (got == LineReader::Got::TooLong) {
            answered = ctx.answers.answer(
                "", "", Failure(kExitUsage, where + "longer than " + std::to_string(LineReader::kMaxLine) + " characters"));
        } else {
            const std::vector<std::string> words = SplitWords(line);
            if (words.empty()) continue;  // blank lines and comments are not commands: no answer
            std::string error;
            const auto command = ParseLine(words, Source::Session, error);
            if (!command) {
                answered = ctx.answers.answer(Cut(words.front()), "", Failure(kExitUsage, where + error));
            } else {
                const Result r = RunOne(*command, ctx);
                if (r.status > 128) return r.status;
                answered = !r.outputFailed && ctx.answers.answer(command->name, command->label, r);
            }
        }
        if (!answered) return OutputFailed(err, ctx.answers);
    }
    return 0;
}

// Standard output when a reader at its other end can go away unseen.
int WatchedOutput(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? fd : -1;
}

}  // namespace

int RunPcfbus(app::BusService& bus, const PcfbusIo& io) {
    const app::Options& options = bus.options();
    const bool serve = !options.operands.empty() && options.operands.front() == "serve";
    const bool i2cDev = !options.operands.empty() && options.operands.front() == "i2c-dev";
    Parsed parsed;
    std::optional<I2cDevArgs> node;
    if (i2cDev) {
        if (!options.commandFile.empty()) {
            parsed.status = kExitUsage;
            parsed.error = "i2c-dev runs alone: no -f (its requests come through /dev/i2c-N)";
        } else if (!(node = ParseI2cDev(options.operands, parsed.error))) {
            parsed.status = kExitUsage;
        }
    } else if (serve) {
        if (options.operands.size() > 1 || !options.commandFile.empty()) {
            parsed.status = kExitUsage;
            parsed.error = "serve runs alone: no other command and no -f (its commands come on standard input)";
        }
    } else if (!options.commandFile.empty() && !options.operands.empty()) {
        parsed.status = kExitUsage;
        parsed.error = "give the commands on the command line or with -f, not both";
    } else if (!options.commandFile.empty()) {
        parsed = ReadCommandFile(options.commandFile, io.inFd);
    } else if (options.operands.empty()) {
        parsed.status = kExitUsage;
        parsed.error = "no command given (" + CommandList() + ")";
    } else {
        parsed = ParseOperands(options.operands);
    }
    if (parsed.status != 0) {
        if (!parsed.error.empty()) io.err << "pcfbus: " << parsed.error << '\n';
        if (parsed.status == kExitUsage) io.err << "Try 'pcfbus --help'.\n";
        io.err.flush();
        return parsed.status;
    }

    Answers answers(io.out, io.err, options.json, serve);
    if (node) {
        const int code = RunI2cDev(bus, *node, answers);
        if (!answers.outputError().empty()) return OutputFailed(io.err, answers);
        return code;
    }
    RunContext ctx{bus, options, answers, WatchedOutput(io.outFd)};
    return serve ? Serve(ctx, io.inFd, io.err) : RunCommands(parsed.commands, ctx, io.err);
}
