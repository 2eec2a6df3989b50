// SPDX-License-Identifier: MIT
// Fuzz target: option parsing for each kind of tool. Never a crash; a
// refusal is one line; the same arguments always give the same answer
// (getopt keeps state between calls).
//
// Input: the first byte chooses the kind of tool, the rest is the
// arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/tool_info.h"

namespace {

const app::ToolInfo kKinds[] = {
    {"linetool", "switches the lines", false},
    {"expandertool", "talks to the expander", true},
    {"scripttool", "runs commands", true, true},
};

[[noreturn]] void Fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

bool Same(const app::ParseResult& a, const app::ParseResult& b) {
    if (a.error != b.error || a.options.has_value() != b.options.has_value()) return false;
    if (!a.options) return true;
    const app::Options& x = *a.options;
    const app::Options& y = *b.options;
    return x.backend == y.backend && x.device == y.device && x.traceFile == y.traceFile && x.address == y.address &&
           x.settleUs == y.settleUs && x.simInputs == y.simInputs && x.simAbsent == y.simAbsent &&
           x.simAddress == y.simAddress && x.simCtsDelayUs == y.simCtsDelayUs && x.simEeprom == y.simEeprom &&
           x.simEepromFile == y.simEepromFile && x.simEepromSave == y.simEepromSave && x.simLm75 == y.simLm75 &&
           x.simTemperature == y.simTemperature && x.port == y.port &&
           x.keepLines == y.keepLines && x.intervalMs == y.intervalMs && x.commandFile == y.commandFile &&
           x.operands == y.operands && x.help == y.help && x.version == y.version && x.json == y.json &&
           x.simFault == y.simFault && x.simInputChanges == y.simInputChanges;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const app::ToolInfo& tool = kKinds[data[0] % 3];
    std::vector<std::string> args(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    const app::ParseResult first = app::ParseOptions(tool, args);
    if (!first.options) {
        if (first.error.empty()) Fault("a refusal without a reason", tool.name);
        if (first.error.find_first_of("\r\n") != std::string::npos) Fault("a refusal of more than one line", first.error);
    } else if (!first.error.empty()) {
        Fault("accepted with an error", first.error);
    }
    if (!Same(first, app::ParseOptions(tool, args))) Fault("a second parse differs", first.error);
    return 0;
}
