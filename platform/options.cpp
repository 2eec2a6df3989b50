// Command-line options: strict, with the valid range named in every error.
#include "platform/options.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<uint8_t> ParseByteOption(const std::string& text) {
    std::string digits = text;
    int base = 10;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.rfind('$', 0) == 0) {
        digits = digits.substr(1);
        base = 16;
    }
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    for (char c : digits) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : (c >= '0' && c <= '9');
        if (!ok) return std::nullopt;
    }
    const unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
    if (v > 255) return std::nullopt;
    return static_cast<uint8_t>(v);
}

std::string UsageText(const ToolInfo& tool) {
    std::string u = "Usage: ";
    u += tool.name;
    u += " [OPTION]...\n";
    u += tool.summary;
    u += "\n\nThe serial port is chosen at the prompt (COM1..COM4 are /dev/ttyS0../dev/ttyS3).\n"
         "  --device=PATH     use this tty for the chosen port (e.g. /dev/ttyUSB0)\n"
         "  --direct          drive the UART registers directly (x86, root or CAP_SYS_RAWIO)\n"
         "  --simulate        run on the simulated fixture instead of a serial port\n";
    if (tool.usesBus) {
        u += "  --sim-inputs=BYTE levels the outside world holds on the expander's pins P7..P0\n"
             "                    (0..255, decimal, 0x or $ hexadecimal; a 0 bit pulls a pin low;\n"
             "                    default 0xFF); needs --simulate\n"
             "  --sim-absent      no expander on the simulated bus; needs --simulate\n";
    }
    u += "  --trace=FILE      record the lines as a Value Change Dump (VCD)\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "\nExit status: 0 normal end, 1 port failure, 2 usage error, 106 typed text is no number,\n"
         "201 value outside 0..255, 255 Ctrl-Break (Ctrl-C).\n";
    return u;
}

ParseResult ParseOptions(const ToolInfo& tool, const std::vector<std::string>& args) {
    Options o;
    bool direct = false, simulate = false, simOption = false;
    auto valueOf = [](const std::string& arg, std::string_view name, std::string& out) {
        if (arg.rfind(name, 0) != 0 || arg.size() <= name.size() || arg[name.size()] != '=') return false;
        out = arg.substr(name.size() + 1);
        return true;
    };
    for (const std::string& arg : args) {
        std::string value;
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-V" || arg == "--version") {
            o.version = true;
        } else if (arg == "--simulate") {
            simulate = true;
        } else if (arg == "--direct") {
            direct = true;
        } else if (valueOf(arg, "--device", value)) {
            if (value.empty()) return {std::nullopt, "--device needs a path"};
            o.device = value;
        } else if (valueOf(arg, "--trace", value)) {
            if (value.empty()) return {std::nullopt, "--trace needs a file name"};
            o.traceFile = value;
        } else if (tool.usesBus && valueOf(arg, "--sim-inputs", value)) {
            const auto byte = ParseByteOption(value);
            if (!byte) return {std::nullopt, "--sim-inputs takes a byte 0..255 (decimal, 0x or $ hexadecimal), not '" + value + "'"};
            o.simInputs = *byte;
            simOption = true;
        } else if (tool.usesBus && arg == "--sim-absent") {
            o.simAbsent = true;
            simOption = true;
        } else {
            return {std::nullopt, "unknown option '" + arg + "'"};
        }
    }
    if (direct && simulate) return {std::nullopt, "--direct and --simulate exclude each other"};
    if (!o.device.empty() && (direct || simulate))
        return {std::nullopt, "--device goes with the tty backend, not with --direct or --simulate"};
    if (simOption && !simulate) return {std::nullopt, "--sim-inputs and --sim-absent need --simulate"};
    o.backend = simulate ? Backend::Simulate : direct ? Backend::Direct : Backend::Tty;
    return {o, ""};
}

}  // namespace platform
