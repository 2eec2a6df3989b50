// SPDX-License-Identifier: MIT
// The scripted tool's commands. Every command is checked before the first
// one runs, so a usage error touches nothing; then they run in order, and
// the first that fails ends the run.
#include "tools/pcfbus/pcfbus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "lib/bus.h"
#include "lib/expander_address.h"
#include "lib/port.h"
#include "lib/script.h"
#include "lib/wiring.h"

const app::ToolInfo kPcfbusInfo{
    "pcfbus",
    "Drives the fixture's PCF8574 from scripts: write VALUE, read, scan, check, watch.\n"
    "Commands run in the order given on one port; -f FILE reads them one per line.",
    true, true};

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoAnswer = 3;

struct Command {
    enum class Kind { Write, Read, Scan, Check, Watch } kind;
    uint8_t value = 0;
};

std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}

// Commands from words; where names the place for errors ("" or "FILE line N: ").
// perLine: exactly one command in words.
std::optional<std::vector<Command>> Parse(const std::vector<std::string>& words, const std::string& where,
                                          bool perLine, std::string& error) {
    std::vector<Command> commands;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (perLine && !commands.empty()) {
            error = where + "one command per line, '" + w + "' follows " + words[0];
            return std::nullopt;
        }
        if (w == "write") {
            if (i + 1 == words.size()) {
                error = where + "write needs a VALUE (0..255)";
                return std::nullopt;
            }
            const std::string& text = words[++i];
            const auto v = app::ParseByteOption(text);
            if (!v) {
                error = where + "write takes a value 0..255 (decimal, 0x or $ hexadecimal), not '" + text + "'";
                return std::nullopt;
            }
            commands.push_back({Command::Kind::Write, *v});
        } else if (w == "read") {
            commands.push_back({Command::Kind::Read});
        } else if (w == "scan") {
            commands.push_back({Command::Kind::Scan});
        } else if (w == "check") {
            commands.push_back({Command::Kind::Check});
        } else if (w == "watch") {
            commands.push_back({Command::Kind::Watch});
        } else {
            error = where + "unknown command '" + w + "' (write VALUE, read, scan, check, watch)";
            return std::nullopt;
        }
    }
    return commands;
}

// The commands of a file (or standard input for "-"), one per line; blank
// lines and # comments are skipped.
std::optional<std::vector<Command>> ParseFile(const std::string& file, std::string& error) {
    std::ifstream opened;
    std::istream* in = &std::cin;
    const std::string name = file == "-" ? "standard input" : file;
    if (file != "-") {
        opened.open(file);
        if (!opened) {
            error = file + ": " + std::strerror(errno);
            return std::nullopt;
        }
        in = &opened;
    }
    std::vector<Command> commands;
    std::string line;
    for (int number = 1; std::getline(*in, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream split(line);
        std::vector<std::string> words;
        for (std::string w; split >> w;) words.push_back(w);
        if (words.empty()) continue;
        const auto parsed = Parse(words, name + " line " + std::to_string(number) + ": ", true, error);
        if (!parsed) return std::nullopt;
        commands.insert(commands.end(), parsed->begin(), parsed->end());
    }
    if (in->bad()) {
        error = name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return commands;
}

class Runner {
public:
    Runner(const app::Options& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    // The exit code of one command; watch ended by a signal gives 0 and stops the run.
    int run(const Command& c) {
        switch (c.kind) {
            case Command::Kind::Write:
                if (!ExpanderWrite(c.value)) return noAnswer("write " + Hex(c.value));
                return 0;
            case Command::Kind::Read: {
                bool answered = false;
                const uint8_t v = ExpanderRead(&answered);
                if (!answered) return noAnswer("read");
                out_ << Hex(v) << '\n';
                return 0;
            }
            case Command::Kind::Scan: return scan();
            case Command::Kind::Check: return check();
            case Command::Kind::Watch: return watch();
        }
        return 0;
    }

    bool stopped() const { return stopped_; }

private:
    int noAnswer(const std::string& command) {
        err_ << "pcfbus: " << command << ": no answer from the expander at " << Hex(ExpanderAddress) << '\n';
        return kExitNoAnswer;
    }

    int scan() {
        bool any = false;
        for (const ExpanderAddressRange& range : kExpanderAddressRanges) {
            for (unsigned a = range.first; a <= range.last; ++a) {
                if (!AddressAnswers(static_cast<uint8_t>(a))) continue;
                out_ << Hex(a) << '\n';
                any = true;
            }
        }
        if (any) return 0;
        err_ << "pcfbus: scan: nothing answered at " << ExpanderAddressRangesText() << '\n';
        return kExitNoAnswer;
    }

    int check() {
        const WiringReport r = CheckWiring(options_.settleUs);
        for (const std::string& f : r.findings) out_ << f << '\n';
        out_ << r.verdict << '\n';
        if (r.ok) return 0;
        err_ << "pcfbus: check: " << r.verdict << '\n';
        return kExitFailure;
    }

    int watch() {
        int last = -1;
        for (;;) {
            bool answered = false;
            const uint8_t v = ExpanderRead(&answered);
            if (!answered) return noAnswer("watch");
            if (v != last) {
                out_ << Hex(v) << std::endl;  // a script reading the pipe sees each change at once
                last = v;
            }
            if (const int sig = WaitOrEnd(options_.intervalMs)) {
                if (sig != SIGINT && sig != SIGTERM) return 128 + sig;  // a hang-up or a quit is no normal end
                stopped_ = true;  // Ctrl-C or SIGTERM is how watch ends
                return 0;
            }
        }
    }

    const app::Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    bool stopped_ = false;
};

}  // namespace

int RunPcfbus(const app::Options& options, std::ostream& out, std::ostream& err) {
    std::string error;
    std::optional<std::vector<Command>> commands;
    if (!options.commandFile.empty() && !options.operands.empty()) {
        error = "give the commands on the command line or with -f, not both";
    } else if (!options.commandFile.empty()) {
        commands = ParseFile(options.commandFile, error);
    } else if (options.operands.empty()) {
        error = "no command given (write VALUE, read, scan, check, watch)";
    } else {
        commands = Parse(options.operands, "", false, error);
    }
    if (!commands) {
        err << "pcfbus: " << error << "\nTry 'pcfbus --help'.\n";
        return kExitUsage;
    }

    UsePort(options.port);
    NoAnswerReaction = nullptr;  // the bus reports; the commands say what it means

    Runner runner(options, out, err);
    int code = 0;
    bool touched = false;
    for (const Command& c : *commands) {
        if (const int sig = EndSignal()) return 128 + sig;  // asked to end: the lines stay as they are
        if (!touched) {
            BusIdle();
            touched = true;
        }
        code = runner.run(c);
        if (code > 128) return code;  // ended by a signal: the lines stay as they are
        out.flush();
        if (!out) {
            err << "pcfbus: standard output: " << std::strerror(errno) << '\n';
            code = kExitFailure;
        }
        if (code != 0 || runner.stopped()) break;
    }
    // The end of a run: as the screen tools end, unless the bus is to stay idle.
    if (touched) {
        if (options.keepLines)
            BusIdle();
        else
            LinesOff();
    }
    return code;
}
