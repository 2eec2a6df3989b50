// SPDX-License-Identifier: MIT
// scan and scan all: each address probed after the idle check, nothing
// written to any chip.
#include "tools/pcfbus/scan.h"

#include <algorithm>
#include <cstdint>

#include "lib/bus.h"
#include "lib/expander_address.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

// scan all leaves out 0x03..0x07 as the command-line tools do: 0x03 is kept
// for future use and 0x04..0x07 are the high-speed mode's master codes.
constexpr unsigned kAllFirst = 0x08;
constexpr unsigned kAllLast = 0x77;

bool InAll(unsigned a) { return a >= kAllFirst && a <= kAllLast; }
bool InExpanderRanges(unsigned a) { return IsExpanderAddress(a); }

Result RunScan(bool all, bool grid) {
    bool (*probed)(unsigned) = all ? InAll : InExpanderRanges;
    Json found = Json::array();
    std::vector<unsigned> answered;
    for (unsigned a = 0; a <= 0x7F; ++a) {
        if (!probed(a)) continue;
        if (auto notIdle = NotIdle()) {
            notIdle->fields["addresses"] = found;
            return *notIdle;
        }
        if (!AddressAnswers(static_cast<uint8_t>(a))) continue;
        answered.push_back(a);
        found.push_back(Hex(a));
    }
    const std::string where = all ? Hex(kAllFirst) + ".." + Hex(kAllLast) : ExpanderAddressRangesText();
    Result r = answered.empty() ? Failure(kExitNoAnswer, "nothing answered", " at " + where) : Result{};
    if (grid) {
        r.lines = ScanGrid(probed, answered);
    } else {
        for (const unsigned a : answered) r.lines.push_back(Hex(a));
    }
    r.fields["addresses"] = found;
    return r;
}

}  // namespace

std::vector<std::string> ScanGrid(bool (*probed)(unsigned), const std::vector<unsigned>& answered) {
    std::vector<std::string> rows{"     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f"};
    for (unsigned row = 0; row < 0x80; row += 0x10) {
        std::string line = Hex(row).substr(2) + ":";
        for (unsigned a = row; a < row + 0x10; ++a) {
            if (!probed(a)) line += "   ";
            else if (std::find(answered.begin(), answered.end(), a) != answered.end()) line += " " + Hex(a).substr(2);
            else line += " --";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    return rows;
}

std::optional<Command> ParseScan(const std::vector<std::string>& words, size_t& next, Source source,
                                 std::string& error) {
    bool all = false, grid = false;
    for (; next < words.size(); ++next) {
        const std::string& word = words[next];
        if (word == "all" && !all) all = true;
        else if (word == "--grid" && !grid) grid = true;
        else if (word.rfind("--", 0) == 0 || word == "all") {
            error = "scan takes all and --grid, once each, not '" + Shown(word) + "'";
            return std::nullopt;
        } else break;
    }
    if (grid && source == Source::Session) {
        error = "scan --grid draws a table of lines; in a session scan answers on one line";
        return std::nullopt;
    }
    const std::string label = all ? "scan all" : "scan";
    return Command{"scan", label, [all, grid](RunContext&) { return RunScan(all, grid); }};
}

}  // namespace pcfbus
