// SPDX-License-Identifier: MIT
// The command table and the commands that are one transaction or one check:
// write, read, scan and check. Every START is preceded by the idle check,
// since a bus that is not idle makes every acknowledge look good.
#include "tools/pcfbus/commands.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "lib/bus.h"
#include "lib/expander_address.h"
#include "lib/globals.h"
#include "lib/wiring.h"
#include "tools/pcfbus/bus_results.h"
#include "tools/pcfbus/watch.h"

namespace pcfbus {

namespace {

// The longest a word from the input is shown in an error.
constexpr size_t kShownMax = 40;

using Parse = std::optional<Command> (*)(const std::vector<std::string>&, size_t&, Source, std::string&);

struct CommandRow {
    const char* name;
    const char* listed;    // as errors list it
    const char* synopsis;  // the word and its arguments, as help shows them
    const char* help;
    Parse parse;
};

Result RunWrite(uint8_t value, RunContext& ctx) {
    if (auto notIdle = NotIdle()) return *notIdle;
    const Json fields = PinFields(value);
    if (!ExpanderWrite(value)) return NoAnswer(ctx, fields);
    Result r;
    r.fields = fields;
    return r;
}

Result RunRead(RunContext& ctx) {
    if (auto notIdle = NotIdle()) return *notIdle;
    bool answered = false;
    const uint8_t v = ExpanderRead(&answered);
    if (!answered) return NoAnswer(ctx);
    Result r;
    r.lines = {Hex(v)};
    r.fields = PinFields(v);
    return r;
}

Result RunScan(RunContext&) {
    Json found = Json::array();
    std::vector<std::string> lines;
    for (const ExpanderAddressRange& range : kExpanderAddressRanges) {
        for (unsigned a = range.first; a <= range.last; ++a) {
            if (auto notIdle = NotIdle()) {
                notIdle->fields["addresses"] = found;
                return *notIdle;
            }
            if (!AddressAnswers(static_cast<uint8_t>(a))) continue;
            lines.push_back(Hex(a));
            found.push_back(Hex(a));
        }
    }
    Result r = lines.empty() ? Failure(kExitNoAnswer, "nothing answered", " at " + ExpanderAddressRangesText())
                             : Result{};
    r.lines = lines;
    r.fields["addresses"] = found;
    return r;
}

Result RunCheck(RunContext& ctx) {
    const WiringReport report = CheckWiring(ctx.options.settleUs);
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
    const auto v = app::ParseByteOption(text);
    if (!v) {
        error = "write takes a value 0..255 (decimal, 0x or $ hexadecimal), not '" + Shown(text) + "'";
        return std::nullopt;
    }
    return Command{"write", "write " + Hex(*v), [value = *v](RunContext& ctx) { return RunWrite(value, ctx); }};
}

template <Result (*Run)(RunContext&)>
std::optional<Command> NoArguments(const std::vector<std::string>& words, size_t& next, Source, std::string&) {
    return Command{words[next - 1], words[next - 1], Run};
}

constexpr CommandRow kCommands[] = {
    {"write", "write VALUE", "write VALUE", "set the pins P7..P0 to VALUE (0..255)", ParseWrite},
    {"read", "read", "read", "read the pins, printed as 0xNN", NoArguments<RunRead>},
    {"scan", "scan", "scan", "list the addresses that answer", NoArguments<RunScan>},
    {"check", "check", "check", "check the wiring and the adapter, addressing nothing", NoArguments<RunCheck>},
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
    return list + "serve";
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
    return help + "  serve\n      alone: commands from standard input, a line each, one answer line each";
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
