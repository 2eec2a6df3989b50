// Command-line options shared by the three tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/tool_info.h"

namespace platform {

enum class Backend { Tty, Direct, Simulate };

struct Options {
    Backend backend = Backend::Tty;
    std::string device;       // --device=PATH: used for whichever COM port is chosen
    std::string traceFile;    // --trace=FILE
    uint8_t simInputs = 0xFF; // --sim-inputs=BYTE: levels the outside world holds on P7..P0
    bool simAbsent = false;   // --sim-absent: no expander on the bus
    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options;  // empty: usage error, see error
    std::string error;
};

ParseResult ParseOptions(const ToolInfo& tool, const std::vector<std::string>& args);
std::string UsageText(const ToolInfo& tool);

// A byte in decimal, 0x or $ hexadecimal; nullopt when it is not 0..255.
std::optional<uint8_t> ParseByteOption(const std::string& text);

}  // namespace platform
