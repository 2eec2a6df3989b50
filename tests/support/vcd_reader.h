// SPDX-License-Identifier: MIT
// A trace read back for the tests: the wires of a Value Change Dump of
// one-bit wires, and the changes at each timestamp, by wire name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct VcdDump {
    struct Change {
        std::string wire;
        char level;  // '0', '1' or 'x'
        bool operator==(const Change&) const = default;
    };
    struct Step {
        uint64_t t;
        std::vector<Change> changes;  // in the order of the file; none at a closing timestamp
    };
    std::vector<std::string> wires;  // in declaration order
    std::vector<Step> steps;         // the first holds the initial levels
};

// An unreadable file reads as an empty dump.
VcdDump ReadVcd(const std::string& path);

}  // namespace platform
