// SPDX-License-Identifier: MIT
// Fuzz target: a line of a pcfbus session or command file, as it is
// parsed before anything runs. Never a crash; a refusal is one line that
// shows no control character and stays short whatever the input's length;
// the same line always gives the same answer.
//
// Input: the first byte chooses where the line comes from, the rest is the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/pcfbus/commands.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// The longest refusal: its fixed words and two shown words.
constexpr size_t kLongestError = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto source = data[0] % 2 == 0 ? pcfbus::Source::Session : pcfbus::Source::File;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto words = pcfbus::SplitWords(line);
    if (words.empty()) return 0;
    std::string error;
    const auto command = pcfbus::ParseLine(words, source, error);
    if (command) {
        if (command->name.empty() || command->label.empty() || !command->run) Fault("a command without a name", line);
        return 0;
    }
    if (error.empty()) Fault("a refusal without a reason", line);
    if (error.size() > kLongestError) Fault("a refusal too long for a terminal", error.substr(0, 200));
    for (const char c : error) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) Fault("a control character in a refusal", error);
    }
    std::string again;
    if (pcfbus::ParseLine(words, source, again) || again != error) Fault("a second parse differs", error);
    return 0;
}
