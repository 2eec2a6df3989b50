// SPDX-License-Identifier: MIT
// scan and scan all: each address probed after the idle check, nothing
// written to any chip.
#include "tools/pcfbus/scan.h"

#include <algorithm>
#include <cstdint>

#include "lib/expander_address.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

bool InAll(unsigned a) { return app::InScanRange(app::ScanRange::All, a); }
bool InExpanderRanges(unsigned a) { return app::InScanRange(app::ScanRange::Expanders, a); }

Result RunScan(bool all, bool grid, RunContext& ctx) {
    std::vector<uint8_t> answered;
    auto hexes = [&] {
        Json found = Json::array();
        for (const unsigned a : answered) found.push_back(Hex(a));
        return found;
    };
    try {
        ctx.bus.scan(all ? app::ScanRange::All : app::ScanRange::Expanders, &answered);
    } catch (const BusError& e) {
        Result failed = Faulted(e);
        failed.fields["addresses"] = hexes();
        return failed;
    }
    const std::string where =
        all ? Hex(app::kScanAllFirst) + ".." + Hex(app::kScanAllLast) : ExpanderAddressRangesText();
    Result r = answered.empty() ? Failure(kExitNoAnswer, "nothing answered", " at " + where) : Result{};
    if (grid) {
        r.lines = ScanGrid(all ? InAll : InExpanderRanges, {answered.begin(), answered.end()});
    } else {
        for (const unsigned a : answered) r.lines.push_back(Hex(a));
    }
    r.fields["addresses"] = hexes();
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
    return Command{"scan", label, [all, grid](RunContext& ctx) { return RunScan(all, grid, ctx); }};
}

}  // namespace pcfbus
