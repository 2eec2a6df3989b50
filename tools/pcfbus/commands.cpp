// SPDX-License-Identifier: MIT
// The command table and the commands that are one transaction, one check or
// one pause: write, read, check and wait. Every START is preceded by the
// idle check, since a bus that is not idle makes every acknowledge look good.
#include "tools/pcfbus/commands.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "lib/cts_lag.h"
#include "lib/globals.h"
#include "lib/script.h"
#include "lib/wiring.h"
#include "tools/pcfbus/bus_results.h"
#include "tools/pcfbus/register_commands.h"
#include "tools/pcfbus/scan.h"
#include "tools/pcfbus/transfer_command.h"
#include "tools/pcfbus/watch.h"

namespace pcfbus {

namespace {

// The longest a word from the input is shown in an error.
constexpr size_t kShownMax = 40;

// A day, as watch's longest timeout.
constexpr unsigned long kMaxWaitMs = 86400000;

using Parse = std::optional<Command> (*)(const std::vector<std::string>&, size_t&, Source, std::string&);

struct CommandRow {
    const char* name;
    const char* listed;    // as errors list it
    const char* synopsis;  // the word and its arguments, as help shows them
    const char* help;
    Parse parse;
};

Result RunWrite(uint8_t value, RunContext& ctx) {
    const Json fields = PinFields(value);
    if (!ctx.bus.write(value)) return NoAnswer(ctx, fields);
    Result r;
    r.fields = fields;
    return r;
}

Result RunRead(RunContext& ctx) {
    const std::optional<uint8_t> v = ctx.bus.read();
    if (!v) return NoAnswer(ctx);
    Result r;
    r.lines = {Hex(*v)};
    r.fields = PinFields(*v);
    return r;
}

Result RunCheck(RunContext& ctx) {
    const WiringReport report = ctx.bus.check();
    // The settle it recommends is the run's from here on.
    if (report.ok) ctx.bus.setSettleUs(report.settleUs);
    Result r = report.ok ? Result{} : Failure(kExitFailure, report.verdict);
    r.lines = report.findings;
    r.lines.push_back(report.verdict);
    // One line for a script to read, where the verdict is prose.
    if (report.ok) r.lines.push_back("settle=" + std::to_string(report.settleUs));
    r.fields["findings"] = report.findings;
    r.fields["verdict"] = report.verdict;
    r.fields["lag_us"] = report.lagUs ? Json(*report.lagUs) : Json(nullptr);
    r.fields["at_once"] = report.atOnce;
    r.fields["settle_us"] = report.ok ? Json(report.settleUs) : Json(nullptr);
    return r;
}

std::optional<Command> ParseWrite(const std::vector<std::string>& words, size_t& next, Source, std::string& error) {
    if (next == words.size()) {
        error = "write needs a VALUE (0..255)";
        return std::nullopt;
    }
    const std::string& text = words[next++];
    const auto v = app::ParseCommandByte(text);
    if (!v) {
        error = "write takes a value 0..255 (decimal, 0x or $ hexadecimal), not '" + Shown(text) + "'" +
                app::LeadingZeroNote(text);
        return std::nullopt;
    }
    return Command{"write", "write " + Hex(*v), [value = *v](RunContext& ctx) { return RunWrite(value, ctx); }};
}

// A pause between commands (an EEPROM's write cycle, a relay settling); the
// simulated fixture's time passes with it. A signal cuts it short and ends
// the run, as between commands.
Result RunWait(unsigned ms) {
    if (const int sig = WaitOrEnd(ms)) return Failure(128 + sig, "");
    Result r;
    r.fields["ms"] = ms;
    return r;
}

std::optional<Command> ParseWait(const std::vector<std::string>& words, size_t& next, Source, std::string& error) {
    const auto ms = next < words.size() ? app::ParseCommandNumber(words[next], 1, kMaxWaitMs) : std::nullopt;
    if (!ms) {
        error = "wait takes MS, 1.." + std::to_string(kMaxWaitMs) + " milliseconds" +
                (next < words.size() ? ", not '" + Shown(words[next]) + "'" + app::LeadingZeroNote(words[next]) : "");
        return std::nullopt;
    }
    ++next;
    const auto value = static_cast<unsigned>(*ms);
    return Command{"wait", "wait " + std::to_string(value), [value](RunContext&) { return RunWait(value); }};
}

// The settle before each CTS read from here on: a number of microseconds, or
// measured now (auto) as at the start of a run.
Result RunSettle(std::optional<unsigned> us, RunContext& ctx) {
    Result r;
    if (us) {
        ctx.bus.setSettleUs(*us);
    } else {
        const std::optional<CtsLag> lag = ctx.bus.measureSettle();
        if (!lag) {
            r = Failure(kExitFailure, "CTS did not follow DTR within " + std::to_string(kCtsGiveUpUs) +
                                          " us: CTS not connected, or the adapter too slow; run 'pcfbus check'");
            r.fields["lag_us"] = nullptr;
            r.fields["settle_us"] = ctx.bus.settleUs();
            return r;
        }
        r.fields["lag_us"] = lag->lagUs;
    }
    r.lines = {"settle=" + std::to_string(ctx.bus.settleUs())};
    r.fields["settle_us"] = ctx.bus.settleUs();
    return r;
}

std::optional<Command> ParseSettle(const std::vector<std::string>& words, size_t& next, Source, std::string& error) {
    if (next < words.size() && words[next] == "auto") {
        ++next;
        return Command{"settle", "settle auto", [](RunContext& ctx) { return RunSettle(std::nullopt, ctx); }};
    }
    const auto us = next < words.size() ? app::ParseCommandNumber(words[next], 0, kLargestSettleUs) : std::nullopt;
    if (!us) {
        error = "settle takes US, 0.." + std::to_string(kLargestSettleUs) + " microseconds, or auto" +
                (next < words.size() ? ", not '" + Shown(words[next]) + "'" + app::LeadingZeroNote(words[next]) : "");
        return std::nullopt;
    }
    ++next;
    const auto value = static_cast<unsigned>(*us);
    return Command{"settle", "settle " + std::to_string(value), [value](RunContext& ctx) { return RunSettle(value, ctx); }};
}

// A bus a chip holds low (a transaction cut short by a reset or a glitch):
// the clock pulsed until the chip lets go, a STOP, then the idle check.
Result RunRecover(RunContext& ctx) {
    const std::optional<std::string> stuck = ctx.bus.recover();
    Result r = stuck ? Failure(kExitFailure, "the bus is still not idle", ": " + *stuck + "; run 'pcfbus check'") : Result{};
    r.fields["idle"] = !stuck;
    return r;
}

template <Result (*Run)(RunContext&)>
std::optional<Command> NoArguments(const std::vector<std::string>& words, size_t& next, Source, std::string&) {
    return Command{words[next - 1], words[next - 1], Run};
}

constexpr CommandRow kCommands[] = {
    {"write", "write VALUE", "write VALUE", "set the pins P7..P0 to VALUE (0..255)", ParseWrite},
    {"read", "read", "read", "read the pins, printed as 0xNN", NoArguments<RunRead>},
    {"transfer", "transfer MSG...", "transfer MSG...",
     "one transfer to any chip, its messages joined by repeated STARTs:\n"
     "w<N>@ADDR and N bytes writes them, r<N>[@ADDR] reads N bytes (ADDR\n"
     "0x03..0x77; without it, the one before), r?[@ADDR] as many as the chip's\n"
     "first byte says; a byte ending in = + - or p fills the rest of its\n"
     "message (repeated, counting up, down, pseudo-random); a line 0xNN ...\n"
     "per read",
     ParseTransfer},
    {"wait", "wait MS", "wait MS", "pause MS milliseconds (an EEPROM's write cycle, a relay)", ParseWait},
    {"get", "get ADDR [REG]", "get ADDR [REG [MODE [LENGTH]]]",
     "read a register of the chip at ADDR (none: its current one) and print\n"
     "it: MODE b a byte (0x19, the default), w a word (0x0019, low byte first\n"
     "on the bus), c the register written alone and a byte read, s an SMBus\n"
     "block, i LENGTH bytes (1..32, default 32); p after b, w, c or s: PEC",
     ParseGet},
    {"set", "set ADDR REG [VALUE]", "set ADDR REG [VALUE]... [MODE]",
     "write a register: MODE b one byte (the default), w one word, c the\n"
     "register alone (no VALUE: the default then), s an SMBus block or i an\n"
     "I2C block of 1..32 bytes; p after b, w, c or s adds PEC",
     ParseSet},
    {"dump", "dump ADDR", "dump ADDR [MODE] [FIRST LAST]",
     "print registers FIRST..LAST (default 0..0xff) as a table: MODE b bytes\n"
     "with an ASCII column (the default), w words, i bytes read in I2C blocks;\n"
     "XX where the chip did not answer; p after b or w adds PEC",
     ParseDump},
    {"scan", "scan", "scan [all | FIRST LAST] [--grid]",
     "list the addresses that answer: the expander's, every address 0x08..0x77\n"
     "with all, or FIRST..LAST (0x03..0x77); --grid: as a table of rows 00..70\n"
     "and columns 0..f",
     ParseScan},
    {"recover", "recover", "recover",
     "free a bus a chip holds low: the clock pulsed until SDA is released (up\n"
     "to nine times), a STOP, then the idle check",
     NoArguments<RunRecover>},
    {"check", "check", "check",
     "check the wiring and the adapter, addressing nothing; the settle it\n"
     "recommends is the run's from then on", NoArguments<RunCheck>},
    {"settle", "settle US|auto", "settle US|auto",
     "wait US microseconds before each CTS read from here on, or measure\n"
     "how late the adapter reports CTS (auto), as at the start of a run", ParseSettle},
    {"watch", "watch", "watch [--count=N] [--until=VALUE[/MASK]] [--timeout=S]",
     "print the pins at each change; ends after N changes, when they read VALUE\n"
     "(only the bits of MASK), after S seconds (exit 4), or at Ctrl-C", ParseWatch},
};

}  // namespace

std::optional<Command> ParseCommand(const std::vector<std::string>& words, size_t& next, Source source,
                                    std::string& error) {
    const std::string& word = words[next];
    for (const CommandRow& row : kCommands) {
        if (word != row.name) continue;
        ++next;
        return row.parse(words, next, source, error);
    }
    if (word == "serve")
        error = "serve runs alone: 'pcfbus [OPTION]... serve' takes its commands from standard input";
    else if (word == "i2c-dev")
        error = "i2c-dev runs alone: 'pcfbus [OPTION]... i2c-dev N' serves the bus as /dev/i2c-N";
    else
        error = "unknown command '" + Shown(word) + "' (" + CommandList() + ")";
    return std::nullopt;
}

std::optional<Command> ParseLine(const std::vector<std::string>& words, Source source, std::string& error) {
    size_t next = 0;
    auto command = ParseCommand(words, next, source, error);
    if (command && next < words.size()) {
        error = "one command per line, '" + Shown(words[next]) + "' follows " + command->name;
        return std::nullopt;
    }
    return command;
}

bool LooksLikeNumber(const std::string& word) {
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) != 0 || word[0] == '$');
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line.substr(0, line.find('#'))) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::string CommandList() {
    std::string list;
    for (const CommandRow& row : kCommands) list += std::string(row.listed) + ", ";
    return list + "serve, i2c-dev N";
}

std::string CommandHelp() {
    std::string help;
    for (const CommandRow& row : kCommands) {
        help += std::string("  ") + row.synopsis + "\n";
        for (std::string_view text = row.help; !text.empty();) {
            const size_t end = text.find('\n');
            help += "      " + std::string(text.substr(0, end)) + "\n";
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
    }
    return help +
           "  serve\n      alone: commands from standard input, a line each, one answer line each\n"
           "  i2c-dev N [--owned=ADDR[,ADDR...]]\n"
           "      alone: the bus as /dev/i2c-N (CUSE) for the Linux I2C tools and smbus2,\n"
           "      until a signal; I2C_SLAVE refuses an --owned address as busy";
}

std::string Cut(const std::string& word) {
    if (word.size() <= kShownMax) return word;
    size_t end = kShownMax;
    // Never half a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
    return word.substr(0, end) + "...";
}

std::string Shown(const std::string& word) {
    size_t end = 0, width = 0;
    while (end < word.size()) {
        const size_t w = app::Printable(word.substr(end, 1)).size();
        if (width + w > kShownMax) break;
        width += w;
        ++end;
    }
    if (end == word.size()) return app::Printable(word);
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
    return app::Printable(word.substr(0, end)) + "...";
}

}  // namespace pcfbus
