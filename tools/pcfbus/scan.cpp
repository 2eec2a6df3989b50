// SPDX-License-Identifier: MIT
// scan, scan all and scan FIRST LAST: each address probed after the idle
// check, nothing written to any chip.
#include "tools/pcfbus/scan.h"

#include <algorithm>
#include <cstdint>

#include "lib/bus_address.h"
#include "lib/expander_address.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

// Where a scan probed, as its errors say it.
std::string RangeText(const app::ScanRange& range) {
    if (range.expandersOnly) return ExpanderAddressRangesText();
    return Hex(range.first) + ".." + Hex(range.last);
}

Result RunScan(const app::ScanRange& range, bool grid, RunContext& ctx) {
    std::vector<uint8_t> answered;
    auto hexes = [&] {
        Json found = Json::array();
        for (const unsigned a : answered) found.push_back(Hex(a));
        return found;
    };
    try {
        ctx.bus.scan(range, &answered);
    } catch (const BusError& e) {
        Result failed = Faulted(e);
        failed.fields["addresses"] = hexes();
        return failed;
    }
    Result r = answered.empty() ? Failure(kExitNoAnswer, "nothing answered", " at " + RangeText(range)) : Result{};
    if (grid) {
        r.lines = ScanGrid(range, {answered.begin(), answered.end()});
    } else {
        for (const unsigned a : answered) r.lines.push_back(Hex(a));
    }
    r.fields["addresses"] = hexes();
    return r;
}

}  // namespace

std::vector<std::string> ScanGrid(const app::ScanRange& probed, const std::vector<unsigned>& answered) {
    std::vector<std::string> rows{"     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f"};
    for (unsigned row = 0; row < 0x80; row += 0x10) {
        std::string line = Hex(row).substr(2) + ": ";
        for (unsigned a = row; a < row + 0x10; ++a) {
            if (!probed.contains(a)) line += "   ";
            else if (std::find(answered.begin(), answered.end(), a) != answered.end()) line += Hex(a).substr(2) + " ";
            else line += "-- ";
        }
        rows.push_back(line);
    }
    return rows;
}

std::optional<Command> ParseScan(const std::vector<std::string>& words, size_t& next, Source source,
                                 std::string& error) {
    bool all = false, grid = false;
    std::optional<app::ScanRange> between;
    for (; next < words.size(); ++next) {
        const std::string& word = words[next];
        if (word == "all" && !all && !between) {
            all = true;
        } else if (word == "--grid" && !grid) {
            grid = true;
        } else if (LooksLikeNumber(word) && !all && !between) {
            // FIRST LAST, as the command-line tool takes them.
            const std::string last = next + 1 < words.size() ? words[next + 1] : "";
            const auto a = app::ParseCommandNumber(word, kFirstDeviceAddress, kLastDeviceAddress);
            const auto b = app::ParseCommandNumber(last, kFirstDeviceAddress, kLastDeviceAddress);
            if (!a || !b || *b < *a) {
                error = "scan takes FIRST LAST, addresses 0x03..0x77 with FIRST no greater than LAST, not '" +
                        Shown(word) + (last.empty() ? "" : " " + Shown(last)) + "'" +
                        app::LeadingZeroNote(!a ? word : last);
                return std::nullopt;
            }
            between = app::ScanRange{static_cast<unsigned>(*a), static_cast<unsigned>(*b)};
            ++next;
        } else if (word.rfind("--", 0) == 0 || word == "all" || LooksLikeNumber(word)) {
            error = "scan takes all or FIRST LAST, and --grid, once each, not '" + Shown(word) + "'";
            return std::nullopt;
        } else {
            break;
        }
    }
    if (grid && source == Source::Session) {
        error = "scan --grid draws a table of lines; in a session scan answers on one line";
        return std::nullopt;
    }
    const app::ScanRange range = between ? *between : all ? app::kScanAll : app::kScanExpanders;
    const std::string label = between ? "scan " + Hex(range.first) + " " + Hex(range.last) : all ? "scan all" : "scan";
    return Command{"scan", label, [range, grid](RunContext& ctx) { return RunScan(range, grid, ctx); }};
}

}  // namespace pcfbus
