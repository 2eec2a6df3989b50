// SPDX-License-Identifier: MIT
// Command-line options of the tools, parsed the Linux way (--opt VALUE,
// --opt=VALUE, unambiguous abbreviations, --), with strict value checks
// whose errors name the value and the valid range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tool_info.h"
#include "lib/expander_address.h"

namespace app {

enum class Backend { Tty, Direct, Simulate, Ftdi };
// A broken simulated bus: CTS not connected (reads low), or SDA held low.
enum class SimFault { None, CtsOpen, SdaLow };

struct Options {
    Backend backend = Backend::Tty;
    std::string device;       // --device=PATH: used for whichever COM port is chosen
    std::string traceFile;    // --trace=FILE
    // --ftdi[=SERIAL|PATH]: an FTDI adapter in bit-bang mode: "" the only
    // one there is, its serial number, or (with a '/') its tty.
    std::string ftdi;
    bool ftdiTtl = false;     // --ftdi-ttl: a TTL cable, whose pins are not inverted

    // The expander tools.
    uint8_t address = kDefaultExpanderAddress;  // --address: the expander's 7-bit address
    // --settle: wait after the last line change before a CTS read; none
    // given: measured when the port opens, where the adapter can lag.
    std::optional<unsigned> settleUs;

    // The simulated fixture.
    uint8_t simInputs = 0xFF;    // --sim-inputs=BYTE: levels the outside world holds on P7..P0
    bool simAbsent = false;      // --sim-absent: no expander on the bus
    uint8_t simAddress = kDefaultExpanderAddress;  // --sim-address: where the simulated expander answers
    unsigned simCtsDelayUs = 0;  // --sim-cts-delay: CTS shows SDA as it was this long ago
    SimFault simFault = SimFault::None;  // --sim-fault
    // --sim-input-changes: from ms milliseconds of the fixture's time on, the outside levels are the byte.
    std::vector<std::pair<unsigned, uint8_t>> simInputChanges;

    // Chips on the simulated bus besides the expander (the scripted tool).
    std::optional<uint8_t> simEeprom;  // --sim-eeprom=ADDR: a 24C02 there
    std::string simEepromFile;         // --sim-eeprom-file=FILE: its contents, a binary image
    bool simEepromSave = false;        // --sim-eeprom-save: its contents back to that file at the end
    std::optional<uint8_t> simLm75;    // --sim-lm75=ADDR: an LM75 there
    double simTemperature = 25.0;      // --sim-temperature=C: what the LM75 measures
    std::optional<uint8_t> simSmbus;   // --sim-smbus=ADDR: an SMBus device with PEC there

    // The scripted tool.
    int port = 1;                       // --port=N: COM1..COM4 (one of --port, --device, --simulate is needed)
    bool keepLines = false;             // --keep-lines: end with the bus idle, not the lines off
    unsigned intervalMs = 100;          // --interval=MS: how often watch reads
    std::string commandFile;            // -f FILE ("-": standard input)
    std::vector<std::string> operands;  // the commands and their arguments
    bool json = false;                  // --json: answers as JSON Lines

    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options;  // empty: usage error, see error
    std::string error;               // one line, without the tool's name
};

ParseResult ParseOptions(const ToolInfo& tool, const std::vector<std::string>& args);
std::string UsageText(const ToolInfo& tool);

// A byte in decimal, 0x or $ hexadecimal; nullopt when it is not 0..255.
std::optional<uint8_t> ParseByteOption(const std::string& text);
// A whole number in decimal, 0x or $ hexadecimal within lo..hi; nullopt otherwise.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long lo, unsigned long hi);
// As ParseNumber, for a number in a pcfbus command, where the command-line
// I2C tools' numbers are given: one with a leading 0 and more digits is
// refused, since to a person 010 is ten and to those tools octal eight.
std::optional<unsigned long> ParseCommandNumber(const std::string& text, unsigned long lo, unsigned long hi);
std::optional<uint8_t> ParseCommandByte(const std::string& text);
// What an error about text adds when text has that leading 0 ("" otherwise):
// "; '010' is ambiguous: 10 in decimal, 8 in octal as the command-line I2C
// tools read it (write 10 or 0x08)".
std::string LeadingZeroNote(const std::string& text);
// text with its control characters escaped (\n, \x1b ...), so that an
// argument echoed in an error stays one line and cannot drive the terminal.
std::string Printable(const std::string& text);
// An expander's 7-bit address (lib/expander_address.h).
std::optional<uint8_t> ParseExpanderAddress(const std::string& text);
// A chip's 7-bit address, 0x03..0x77 (lib/bus_address.h).
std::optional<uint8_t> ParseDeviceAddress(const std::string& text);
// Degrees Celsius: decimal with an optional sign and fraction, within lo..hi.
std::optional<double> ParseCelsius(const std::string& text, double lo, double hi);

}  // namespace app
