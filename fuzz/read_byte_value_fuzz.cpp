// SPDX-License-Identifier: MIT
// Fuzz target: the line input and ReadByteValue on arbitrary key streams.
// Every run ends in values 0..255, a wait for more keys, or exactly the
// runtime error line of 106 (no number) or 201 (out of range); nothing
// else, and no fault in the console's line editing.
//
// Input: the first byte chooses whether the rest of a line is kept; then
// one key a byte, 0 being an extended key whose scan code is the next byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/screen.h"
#include "support/harness.h"

namespace {

[[noreturn]] void Fault(const std::string& what, const platform::RunResult& r) {
    std::fprintf(stderr, "%s: exit %d, failure '%s', runtime error line '%s'\n", what.c_str(), r.exitCode,
                 r.failure.c_str(), r.runtimeErrorLine.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const RestOfLine rest = (data[0] & 1) != 0 ? RestOfLine::Discard : RestOfLine::Keep;
    std::vector<platform::Step> keys;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] != 0) {
            keys.push_back({platform::Step::Kind::Key, platform::KeyCode::Char(data[i])});
        } else if (i + 1 < size) {
            keys.push_back({platform::Step::Kind::Key, platform::KeyCode::Extended(data[++i])});
        }
    }
    platform::RecordingPort port;
    const platform::RunResult r = platform::RunFlow([&] {
        for (;;) {
            const int v = ReadByteValue(rest);
            if (v < 0 || v > 255) std::abort();
        }
    }, port, keys);

    if (!r.failure.empty()) Fault("the run failed", r);
    if (!r.restored) Fault("the terminal was not restored", r);
    if (r.waitingForKey) {
        if (!r.runtimeErrorLine.empty()) Fault("a runtime error line on a run still waiting", r);
    } else if (r.exitCode == 106) {
        if (r.runtimeErrorLine != "Runtime error 106 at 0000:01A6.\r\n") Fault("wrong 106 line", r);
    } else if (r.exitCode == 201) {
        if (r.runtimeErrorLine != "Runtime error 201 at 0000:01C9.\r\n") Fault("wrong 201 line", r);
    } else {
        Fault("an outcome that is neither a value nor 106 or 201", r);
    }
    if (r.screen.col < 1 || r.screen.col > platform::ScreenModel::kCols || r.screen.row < 1 ||
        r.screen.row > platform::ScreenModel::kRows)
        Fault("the cursor left the screen", r);
    if (!port.log.empty()) Fault("typing touched the port", r);
    return 0;
}
