// SPDX-License-Identifier: MIT
// Bus timings measured on a recording of line changes.
#include "support/bus_timings.h"

#include <algorithm>

#include "platform/serial/uart.h"

namespace platform {

const std::map<std::string, uint64_t> kBusTimingMinimumNs = {
    {"clock high", 5000}, {"clock low", 5000}, {"START setup", 5000}, {"START hold", 5000},
    {"STOP setup", 5000}, {"bus free", 5000},  {"data setup", 250},   {"SDA sampled after the clock rise", 5000},
};

std::map<std::string, uint64_t> ShortestBusTimings(const std::vector<TimedLineAccess>& log) {
    std::map<std::string, uint64_t> shortest;
    auto note = [&](const char* name, uint64_t from, uint64_t to) {
        const uint64_t d = to - from;
        auto [it, fresh] = shortest.emplace(name, d);
        if (!fresh) it->second = std::min(it->second, d);
    };
    bool known = false, sda = false, scl = false;
    uint64_t sclRose = 0, sclFell = 0, sdaLowChange = 0, started = 0, stopped = 0;
    bool haveStop = false, haveStart = false;
    for (const TimedLineAccess& a : log) {
        if (a.statusRead) {
            if (known && scl) note("SDA sampled after the clock rise", sclRose, a.ns);
            continue;
        }
        const bool newSda = (a.lines & kMcrDtr) != 0, newScl = (a.lines & kMcrRts) != 0;
        if (!known) {
            known = true;
            sda = newSda, scl = newScl;
            sclRose = sclFell = sdaLowChange = a.ns;
            continue;
        }
        if (scl && !newScl) {
            note("clock high", sclRose, a.ns);
            if (haveStart && started > sclRose) note("START hold", started, a.ns);
            sclFell = a.ns;
            scl = false;
        }
        if (sda != newSda) {
            if (scl) {
                if (newSda) {
                    note("STOP setup", sclRose, a.ns);
                    stopped = a.ns, haveStop = true;
                } else {
                    note("START setup", sclRose, a.ns);
                    if (haveStop) note("bus free", stopped, a.ns);
                    started = a.ns, haveStart = true;
                }
            } else {
                sdaLowChange = a.ns;
            }
            sda = newSda;
        }
        if (!scl && newScl) {
            note("clock low", sclFell, a.ns);
            note("data setup", std::max(sdaLowChange, sclFell), a.ns);
            sclRose = a.ns;
            scl = true;
        }
    }
    return shortest;
}

}  // namespace platform
