// SPDX-License-Identifier: MIT
// Reads a Value Change Dump token by token: declarations up to
// $enddefinitions, then timestamps and one-bit changes.
#include "support/vcd_reader.h"

#include <fstream>
#include <map>

namespace platform {

VcdDump ReadVcd(const std::string& path) {
    std::ifstream in(path);
    VcdDump d;
    std::map<std::string, std::string> names;  // by identifier code
    std::string token;
    bool body = false;
    while (in >> token) {
        if (!body) {
            if (token == "$var") {
                std::string type, width, id, name;
                in >> type >> width >> id >> name;
                names[id] = name;
                d.wires.push_back(name);
            } else if (token == "$enddefinitions") {
                body = true;
            }
            continue;
        }
        if (token == "$end" || token == "$dumpvars") continue;
        if (token[0] == '#') {
            d.steps.push_back({std::stoull(token.substr(1)), {}});
        } else if (!d.steps.empty()) {
            d.steps.back().changes.push_back({names[token.substr(1)], token[0]});
        }
    }
    return d;
}

}  // namespace platform
