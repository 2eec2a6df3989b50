// SPDX-License-Identifier: MIT
// The wiring and adapter check of a fixture, made without addressing
// anything: the data line is moved only while the clock is low, so no START
// or STOP is ever made and the expander is not disturbed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WiringReport {
    std::vector<std::string> findings;  // one line each, in the order checked
    std::string verdict;                // the last line: ok or the likely cause
    bool ok = false;
    unsigned settleUs = 0;              // when ok: the --settle to use (0: none)
    std::optional<uint64_t> lagUs;      // the longest time until a read showed a change; none when one never did
    bool atOnce = false;                // every change showed at the first read after it
};

// From the idle bus and back to it. settleUs: the settle the reads already
// wait (--settle), for the verdict's words.
WiringReport CheckWiring(unsigned settleUs = 0);
