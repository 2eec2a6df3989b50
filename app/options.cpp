// SPDX-License-Identifier: MIT
// Command-line options: getopt_long over one table, so every tool takes the
// same forms; strict values, with the valid range named in every error.
#include "app/options.h"

#include <getopt.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "lib/bus_address.h"
#include "lib/expander_address.h"
#include "base/hex.h"

namespace app {

namespace {

// Which tools take an option.
enum Applies : unsigned { kLineTool = 1, kExpanderTool = 2, kScriptTool = 4, kAll = 7, kBusTools = 6 };

enum Id {
    kHelp = 'h', kVersion = 'V', kFile = 'f',
    kDevice = 256, kDirect, kSimulate, kTrace, kAddress, kSettle,
    kSimInputs, kSimAbsent, kSimAddress, kSimCtsDelay, kPort, kKeepLines, kInterval,
    kJson, kSimFault, kSimInputChanges,
    kSimEeprom, kSimEepromFile, kSimEepromSave, kSimLm75, kSimTemperature, kSimSmbus, kFtdi, kFtdiTtl,
};

struct OptionRow {
    Id id;
    const char* name;   // long name; nullptr for -f alone
    const char* value;  // nullptr: takes none
    unsigned applies;
    const char* help;
    bool valueOptional = false;  // --opt alone or --opt=VALUE (never --opt VALUE)
};

constexpr OptionRow kOptionTable[] = {
    {kPort, "port", "N", kScriptTool,
     "COM port 1..4 to use (COM1..COM4: /dev/ttyS0..3); one of --port, --device or --simulate is needed"},
    {kDevice, "device", "PATH", kAll, "use this tty for the port (e.g. /dev/ttyUSB0)"},
    {kDirect, "direct", nullptr, kAll, "drive the UART registers directly (x86, root or CAP_SYS_RAWIO)"},
    {kSimulate, "simulate", nullptr, kAll, "run on the simulated fixture instead of a serial port"},
    {kFtdi, "ftdi", "SERIAL|PATH", kAll,
     "use an FTDI USB serial adapter in bit-bang mode: the only one plugged in, the one with this USB "
     "serial number, or the one behind this tty (e.g. /dev/ttyUSB0)", true},
    {kFtdiTtl, "ftdi-ttl", nullptr, kAll, "the FTDI cable has TTL levels, its lines not inverted; needs --ftdi"},
    {kAddress, "address", "A", kBusTools,
     "the expander's 7-bit address: 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A); default 0x20"},
    {kSettle, "settle", "US", kBusTools,
     "wait US microseconds (0..100000, default 0) after the last line change before each CTS read, "
     "for USB adapters that report CTS late"},
    {kSimInputs, "sim-inputs", "BYTE", kBusTools,
     "levels the outside world holds on the expander's pins P7..P0 (0..255; a 0 bit pulls a pin low; "
     "default 0xFF); needs --simulate"},
    {kSimAbsent, "sim-absent", nullptr, kBusTools, "no expander on the simulated bus; needs --simulate"},
    {kSimAddress, "sim-address", "A", kBusTools,
     "address the simulated expander answers on (default 0x20); needs --simulate"},
    {kSimCtsDelay, "sim-cts-delay", "US", kBusTools,
     "the simulated CTS shows the data line as it was US microseconds ago (0..100000); needs --simulate"},
    {kSimFault, "sim-fault", "FAULT", kBusTools,
     "a broken simulated bus: cts-open (CTS not connected) or sda-low (SDA stuck low); needs --simulate"},
    {kSimInputChanges, "sim-input-changes", "MS:BYTE,...", kScriptTool,
     "the outside levels change to BYTE at MS milliseconds of the simulated time, in time order "
     "(e.g. 200:0x7F,500:0xFF); needs --simulate"},
    {kSimEeprom, "sim-eeprom", "ADDR", kScriptTool,
     "a 24C02 EEPROM (256 bytes, 8-byte pages, 5 ms write cycle) on the simulated bus at ADDR "
     "(0x03..0x77); needs --simulate"},
    {kSimEepromFile, "sim-eeprom-file", "FILE", kScriptTool,
     "the simulated EEPROM's contents: a binary image of up to 256 bytes (the rest reads 0xFF); "
     "read at the start, not written unless --sim-eeprom-save"},
    {kSimEepromSave, "sim-eeprom-save", nullptr, kScriptTool,
     "write the simulated EEPROM's contents back to the --sim-eeprom-file at the end (a missing file "
     "starts erased and is created)"},
    {kSimLm75, "sim-lm75", "ADDR", kScriptTool,
     "an LM75 temperature sensor on the simulated bus at ADDR (0x03..0x77); needs --simulate"},
    {kSimTemperature, "sim-temperature", "C", kScriptTool,
     "the temperature the simulated LM75 measures, -55..125 degrees Celsius, to the half degree "
     "(default 25)"},
    {kSimSmbus, "sim-smbus", "ADDR", kScriptTool,
     "an SMBus device on the simulated bus at ADDR (0x03..0x77): byte, word and block registers that "
     "speak PEC; needs --simulate"},
    {kTrace, "trace", "FILE", kAll,
     "record the lines as a Value Change Dump (VCD); F.vcd gets F.gtkw beside it at the end, so that "
     "gtkwave F.gtkw opens it ready"},
    {kKeepLines, "keep-lines", nullptr, kScriptTool,
     "end with the bus idle (DTR and RTS high) instead of the lines off"},
    {kInterval, "interval", "MS", kScriptTool, "how often watch reads the pins (1..60000 ms, default 100)"},
    {kFile, nullptr, "FILE", kScriptTool, "read the commands from FILE, one per line (- : standard input)"},
    {kJson, "json", nullptr, kScriptTool,
     "answer in JSON Lines: one object per command (watch: per change), errors included"},
    {kHelp, "help", nullptr, kAll, "show this help and exit"},
    {kVersion, "version", nullptr, kAll, "show the version and exit"},
};

unsigned AppliesTo(const ToolInfo& tool) {
    return tool.scripted ? kScriptTool : tool.usesBus ? kExpanderTool : kLineTool;
}

// The long options that start with text (an abbreviation), for this tool.
std::vector<const OptionRow*> Matching(const ToolInfo& tool, std::string_view text, bool exact) {
    std::vector<const OptionRow*> found;
    for (const OptionRow& s : kOptionTable) {
        if (s.name == nullptr || !(s.applies & AppliesTo(tool))) continue;
        const std::string_view name = s.name;
        if (exact ? name == text : name.starts_with(text)) found.push_back(&s);
    }
    return found;
}

const OptionRow& RowOf(Id id) {
    for (const OptionRow& s : kOptionTable)
        if (s.id == id) return s;
    return kOptionTable[0];
}

std::string Dashed(const OptionRow& s) { return s.name ? std::string("--") + s.name : std::string("-f"); }

// Why getopt_long refused argument arg.
std::string Refusal(const ToolInfo& tool, const std::string& arg, bool missingValue) {
    if (arg.rfind("--", 0) == 0) {
        const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
        const auto exact = Matching(tool, name, true);
        const auto prefixed = exact.empty() ? Matching(tool, name, false) : exact;
        if (prefixed.size() > 1) {
            std::string names;
            for (const OptionRow* s : prefixed) names += (names.empty() ? "" : ", ") + Dashed(*s);
            return "option '--" + name + "' is ambiguous: " + names;
        }
        if (prefixed.size() == 1) {
            const OptionRow& s = *prefixed.front();
            return s.value ? Dashed(s) + " needs a value (" + s.value + ")" : Dashed(s) + " takes no value";
        }
        return "unknown option '" + arg + "'";
    }
    if (missingValue) return "option '" + arg + "' needs a value";
    return "unknown option '" + arg + "'";
}

// "MS:BYTE,MS:BYTE...", the times in order; nullopt when it is not that.
std::optional<std::vector<std::pair<unsigned, uint8_t>>> ParseInputChanges(const std::string& text) {
    std::vector<std::pair<unsigned, uint8_t>> changes;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return std::nullopt;
        const auto ms = ParseNumber(item.substr(0, colon), 0, 86400000);
        const auto byte = ParseByteOption(item.substr(colon + 1));
        if (!ms || !byte || (!changes.empty() && *ms < changes.back().first)) return std::nullopt;
        changes.emplace_back(static_cast<unsigned>(*ms), *byte);
        if (comma == std::string::npos) return changes;
        from = comma + 1;
    }
}

// The chip options that lean on another, and the addresses of the
// simulated bus: each chip answers on an address of its own.
std::optional<std::string> SimChipsRefused(const Options& o, bool temperatureGiven) {
    if (!o.simEepromFile.empty() && !o.simEeprom) return "--sim-eeprom-file needs --sim-eeprom";
    if (o.simEepromSave && o.simEepromFile.empty()) return "--sim-eeprom-save needs --sim-eeprom-file";
    if (temperatureGiven && !o.simLm75) return "--sim-temperature needs --sim-lm75";
    struct Chip {
        std::optional<uint8_t> address;
        const char* name;
    };
    const Chip chips[] = {
        {o.backend == Backend::Simulate && !o.simAbsent ? std::optional<uint8_t>(o.simAddress) : std::nullopt,
         "the simulated expander"},
        {o.simEeprom, "--sim-eeprom"},
        {o.simLm75, "--sim-lm75"},
        {o.simSmbus, "--sim-smbus"},
    };
    for (size_t i = 0; i < std::size(chips); ++i)
        for (size_t j = i + 1; j < std::size(chips); ++j)
            if (chips[i].address && chips[i].address == chips[j].address)
                return std::string(chips[j].name) + " and " + chips[i].name + " are both at " +
                       platform::Hex(*chips[i].address, 2) + ": each chip on the bus needs an address of its own";
    return std::nullopt;
}

}  // namespace

// A control character typed into an argument would break the one-line
// error (or drive the terminal).
namespace {
// The length of the well-formed UTF-8 character at text[at], 0 when the
// bytes there are none.
size_t Utf8Length(const std::string& text, size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u, least = 0x10000;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}
}  // namespace

// Control characters (C0, DEL, C1) and bytes that are no UTF-8 as \xNN, so
// that no terminal acts on them: some take a C1 control, or a lone 0x9B,
// as the start of an escape sequence.
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    auto escaped = [](unsigned char c) { return std::string("\\x") + kHex[c >> 4] + kHex[c & 15]; };
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (c == '\n') shown += "\\n";
            else if (c == '\r') shown += "\\r";
            else if (c == '\t') shown += "\\t";
            else if (c < 0x20 || c == 0x7F) shown += escaped(c);
            else shown += static_cast<char>(c);
            ++at;
            continue;
        }
        char32_t code = 0;
        const size_t length = Utf8Length(text, at, code);
        if (length == 0 || code <= 0x9F) {
            for (size_t i = 0; i < (length == 0 ? 1 : length); ++i) shown += escaped(static_cast<unsigned char>(text[at + i]));
            at += length == 0 ? 1 : length;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long lo, unsigned long hi) {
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
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!ok) return std::nullopt;
    }
    const unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

namespace {
bool HasLeadingZero(const std::string& text) {
    return text.size() > 1 && text[0] == '0' && text.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

std::optional<unsigned long> ParseCommandNumber(const std::string& text, unsigned long lo, unsigned long hi) {
    if (HasLeadingZero(text)) return std::nullopt;
    return ParseNumber(text, lo, hi);
}

std::optional<uint8_t> ParseCommandByte(const std::string& text) {
    const auto v = ParseCommandNumber(text, 0, 255);
    if (!v) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

std::string LeadingZeroNote(const std::string& text) {
    if (!HasLeadingZero(text)) return "";
    if (text.size() > 12) return "; a leading 0 is ambiguous: decimal to a person, octal to the command-line I2C tools";
    const unsigned long decimal = std::strtoul(text.c_str(), nullptr, 10);
    std::string note = "; '" + text + "' is ambiguous: " + std::to_string(decimal) + " in decimal, ";
    if (text.find_first_of("89") != std::string::npos) return note + "no octal number to the command-line I2C tools (write " + std::to_string(decimal) + ")";
    const unsigned long octal = std::strtoul(text.c_str(), nullptr, 8);
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%02lx", octal);
    return note + std::to_string(octal) + " in octal as the command-line I2C tools read it (write " +
           std::to_string(decimal) + " or " + hex + ")";
}

std::optional<uint8_t> ParseByteOption(const std::string& text) {
    const auto v = ParseNumber(text, 0, 255);
    if (!v) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

std::optional<uint8_t> ParseExpanderAddress(const std::string& text) {
    const auto v = ParseNumber(text, 0, 0x7F);
    if (!v || !IsExpanderAddress(static_cast<unsigned>(*v))) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

std::optional<uint8_t> ParseDeviceAddress(const std::string& text) {
    const auto v = ParseNumber(text, kFirstDeviceAddress, kLastDeviceAddress);
    if (!v) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

std::optional<double> ParseCelsius(const std::string& text, double lo, double hi) {
    // Plain decimals only, in any locale: no hexadecimal, exponent, "nan".
    const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const size_t dot = text.find('.', sign);
    auto digits = [](std::string_view d) {
        return !d.empty() && d.size() <= 8 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view all = text;
    if (!digits(all.substr(sign, dot == std::string::npos ? std::string::npos : dot - sign))) return std::nullopt;
    if (dot != std::string::npos && !digits(all.substr(dot + 1))) return std::nullopt;
    double v = 0;
    const char* from = text.data() + (text[0] == '+' ? 1 : 0);
    if (std::from_chars(from, text.data() + text.size(), v).ec != std::errc()) return std::nullopt;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::string UsageText(const ToolInfo& tool) {
    std::string u = "Usage: ";
    u += tool.name;
    u += tool.scripted ? " [OPTION]... COMMAND [ARG]... [COMMAND [ARG]...]...\n" : " [OPTION]...\n";
    u += tool.summary;
    u += "\n\n";
    if (!tool.scripted) u += "The serial port is chosen at the prompt (COM1..COM4 are /dev/ttyS0../dev/ttyS3).\n";
    for (const OptionRow& s : kOptionTable) {
        if (!(s.applies & AppliesTo(tool))) continue;
        std::string left = "  ";
        if (s.id == kHelp) left += "-h, ";
        if (s.id == kVersion) left += "-V, ";
        left += Dashed(s);
        if (s.value && s.valueOptional) left += std::string("[=") + s.value + "]";
        else if (s.value) left += std::string(s.name ? "=" : " ") + s.value;
        if (left.size() < 22) left.resize(22, ' ');
        else left += "\n" + std::string(22, ' ');
        // Wrap the help at 80 columns under its own column.
        std::string line = left;
        size_t col = 22;
        std::string_view words = s.help;
        while (!words.empty()) {
            const size_t space = words.find(' ');
            const std::string_view word = words.substr(0, space);
            if (col + word.size() > 79 && col > 22) {
                line += "\n" + std::string(22, ' ');
                col = 22;
            } else if (col > 22) {
                line += ' ';
                ++col;
            }
            line += word;
            col += word.size();
            words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        }
        u += line + "\n";
    }
    if (!tool.scripted) {
        u += tool.usesBus ? "\nWith --simulate the fixture's lines and the expander's pins as LEDs show below\n"
                            "the 80x25 screen from 27 rows, beside it from 105 columns, otherwise in the\n"
                            "window title.\n"
                          : "\nWith --simulate the fixture's lines show below the 80x25 screen from 26 rows,\n"
                            "beside it from 105 columns, otherwise in the window title.\n";
        u += "\nKeys: ESC and a key typed together are ESC and then that key; a lone ESC counts\n"
             "after the ESC delay (25 ms, or ESCDELAY). Function and cursor keys, also with\n"
             "Shift, Ctrl and Alt, read as the PC's extended keys; Alt with a letter or digit\n"
             "where the terminal reports it exactly (the kitty keyboard protocol, xterm's\n"
             "modifyOtherKeys; in tmux: set -s extended-keys on, which tmux 3.3 does not\n"
             "apply to Alt with a letter). Ctrl-C is Ctrl-Break.\n";
    }
    if (tool.scripted) {
        u += "\nExit status: 0 normal end, 1 port failure, a bus that is not idle, a wiring\n"
             "fault found by check, a command file that cannot be read, standard output or a\n"
             "trace that cannot be written, 2 usage error, 3 the expander or a transfer's\n"
             "chip did not answer, 4 watch --timeout ran out first, 128+N ended by signal N\n"
             "(130 Ctrl-C outside watch, 143 SIGTERM outside watch, 129 hang-up).\n";
        return u;
    }
    u += "\nExit status: 0 normal end, 1 port or terminal failure (also a trace that cannot\n"
         "be written), 2 usage error,";
    u += std::string(tool.usesBus ? " 106 typed text is no number, 201 value outside\n0..255, " : "\n") +
         "255 Ctrl-Break (Ctrl-C), 128+N ended by signal N (129 hang-up,\n131 quit, 143 terminate).\n";
    return u;
}

ParseResult ParseOptions(const ToolInfo& tool, const std::vector<std::string>& args) {
    const unsigned mine = AppliesTo(tool);
    std::vector<option> longOptions;
    std::string shortOptions = tool.scripted ? "+:hV" : ":hV";  // the scripted tool's commands end the options
    for (const OptionRow& s : kOptionTable) {
        if (!(s.applies & mine)) continue;
        const int takes = !s.value ? no_argument : s.valueOptional ? optional_argument : required_argument;
        if (s.name) longOptions.push_back(option{s.name, takes, nullptr, s.id});
        if (s.id == kFile) shortOptions += "f:";
    }
    longOptions.push_back(option{nullptr, 0, nullptr, 0});

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(tool.name);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    Options o;
    bool direct = false, simulate = false, portNamed = false, temperatureGiven = false, ftdi = false;
    std::string simOption;  // the first sim option given
    auto fail = [](const std::string& why) { return ParseResult{std::nullopt, Printable(why)}; };
    auto badValue = [](const OptionRow& s, const std::string& value, const std::string& range) {
        return Dashed(s) + " takes " + range + ", not '" + value + "'";
    };

    optind = 0;  // a fresh scan: getopt keeps its state in globals
    opterr = 0;
    const int argc = static_cast<int>(storage.size());
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            // The argument getopt stopped at: a short option inside a cluster,
            // or the long option it could not take.
            std::string arg = before < argc ? storage[static_cast<size_t>(before)] : "";
            if (arg.rfind("--", 0) != 0 && optopt != 0) arg = std::string("-") + static_cast<char>(optopt);
            return fail(Refusal(tool, arg, c == ':'));
        }
        const OptionRow& s = RowOf(static_cast<Id>(c));
        const std::string value = optarg ? optarg : "";
        // Every --sim-... option describes the simulated fixture.
        if (s.name != nullptr && std::string_view(s.name).rfind("sim-", 0) == 0 && simOption.empty()) simOption = Dashed(s);
        switch (s.id) {
            case kHelp: o.help = true; break;
            case kVersion: o.version = true; break;
            case kSimulate: simulate = true; break;
            case kDirect: direct = true; break;
            case kFtdi:
                ftdi = true;
                o.ftdi = value;
                break;
            case kFtdiTtl: o.ftdiTtl = true; break;
            case kDevice:
                if (value.empty()) return fail("--device needs a path");
                o.device = value;
                break;
            case kTrace:
                if (value.empty()) return fail("--trace needs a file name");
                o.traceFile = value;
                break;
            case kFile:
                if (value.empty()) return fail("-f needs a file name (- for standard input)");
                o.commandFile = value;
                break;
            case kAddress:
            case kSimAddress: {
                const auto a = ParseExpanderAddress(value);
                if (!a) return fail(badValue(s, value, ExpanderAddressRangesText()));
                (s.id == kAddress ? o.address : o.simAddress) = *a;
                break;
            }
            case kSettle:
            case kSimCtsDelay: {
                const auto us = ParseNumber(value, 0, 100000);
                if (!us) return fail(badValue(s, value, "0..100000 microseconds"));
                if (s.id == kSettle) o.settleUs = static_cast<unsigned>(*us);
                else o.simCtsDelayUs = static_cast<unsigned>(*us);
                break;
            }
            case kSimInputs: {
                const auto byte = ParseByteOption(value);
                if (!byte) return fail(badValue(s, value, "a byte 0..255 (decimal, 0x or $ hexadecimal)"));
                o.simInputs = *byte;
                break;
            }
            case kSimAbsent: o.simAbsent = true; break;
            case kPort: {
                const auto n = ParseNumber(value, 1, 4);
                if (!n) return fail(badValue(s, value, "1..4 (COM1..COM4)"));
                o.port = static_cast<int>(*n);
                portNamed = true;
                break;
            }
            case kJson: o.json = true; break;
            case kSimFault:
                if (value == "cts-open") o.simFault = SimFault::CtsOpen;
                else if (value == "sda-low") o.simFault = SimFault::SdaLow;
                else return fail(badValue(s, value, "cts-open or sda-low"));
                break;
            case kSimInputChanges: {
                const auto changes = ParseInputChanges(value);
                if (!changes) return fail(badValue(s, value, "MS:BYTE[,MS:BYTE]... with MS 0..86400000 in time order"));
                o.simInputChanges = *changes;
                break;
            }
            case kSimEeprom:
            case kSimLm75:
            case kSimSmbus: {
                std::optional<uint8_t>& chip = s.id == kSimEeprom ? o.simEeprom : s.id == kSimLm75 ? o.simLm75 : o.simSmbus;
                if (chip) return fail(Dashed(s) + " is given twice: the simulated bus holds one such chip");
                chip = ParseDeviceAddress(value);
                if (!chip) return fail(badValue(s, value, "a 7-bit address 0x03..0x77"));
                break;
            }
            case kSimEepromFile:
                if (value.empty()) return fail("--sim-eeprom-file needs a file name");
                o.simEepromFile = value;
                break;
            case kSimEepromSave: o.simEepromSave = true; break;
            case kSimTemperature: {
                const auto celsius = ParseCelsius(value, -55, 125);
                if (!celsius) return fail(badValue(s, value, "-55..125 degrees Celsius (e.g. -12.5)"));
                o.simTemperature = *celsius;
                temperatureGiven = true;
                break;
            }
            case kKeepLines: o.keepLines = true; break;
            case kInterval: {
                const auto ms = ParseNumber(value, 1, 60000);
                if (!ms) return fail(badValue(s, value, "1..60000 milliseconds"));
                o.intervalMs = static_cast<unsigned>(*ms);
                break;
            }
        }
    }
    for (int i = optind; i < argc; ++i) o.operands.push_back(storage[static_cast<size_t>(i)]);
    if (o.help || o.version) return {o, ""};
    if (!tool.scripted && !o.operands.empty()) return fail("unexpected argument '" + o.operands.front() + "'");
    if (direct && simulate) return fail("--direct and --simulate exclude each other");
    if (!o.device.empty() && (direct || simulate))
        return fail("--device goes with the tty backend, not with --direct or --simulate");
    if (ftdi && (direct || simulate || portNamed || !o.device.empty()))
        return fail("--ftdi names the port: it does not go with --device, --port, --direct or --simulate");
    if (o.ftdiTtl && !ftdi) return fail("--ftdi-ttl needs --ftdi");
    if (!simOption.empty() && !simulate) return fail(simOption + " needs --simulate");
    // Each names the port a run uses: given together, one of them would be ignored.
    if (portNamed && simulate) return fail("--port and --simulate exclude each other");
    if (portNamed && !o.device.empty()) return fail("--port and --device exclude each other: --device names the tty itself");
    // No default port: COM1 is the machine's serial console on many PCs.
    if (tool.scripted && !portNamed && o.device.empty() && !simulate && !ftdi)
        return fail("no port named: give --port=N (COM1..COM4), --device=PATH, --ftdi or --simulate");
    o.backend = simulate ? Backend::Simulate : direct ? Backend::Direct : ftdi ? Backend::Ftdi : Backend::Tty;
    if (const auto why = SimChipsRefused(o, temperatureGiven)) return fail(*why);
    return {o, ""};
}

}  // namespace app
