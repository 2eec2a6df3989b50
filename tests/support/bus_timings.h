// SPDX-License-Identifier: MIT
// The named timings of the two-wire bus (clock high and low, START and STOP
// setup and hold, bus free, data setup, sampling after the clock rise),
// measured on the recorded times of line changes and status reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct TimedLineAccess {
    uint64_t ns;
    bool statusRead;  // a CTS read; otherwise a modem-control write
    uint8_t lines;    // the write's DTR and RTS bits
};

// The shortest of each timing that occurred, in nanoseconds. A write that
// moves both lines acts as the bus sees it: the clock falls first and rises
// last. The minimum the expander asks of each timing is in kBusTimingMinimumNs.
std::map<std::string, uint64_t> ShortestBusTimings(const std::vector<TimedLineAccess>& log);

extern const std::map<std::string, uint64_t> kBusTimingMinimumNs;

}  // namespace platform
