// SPDX-License-Identifier: MIT
// Pieces of the bus commands' results: the idle check before a START, an
// expander or a chip that did not answer, pin values in text and JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bus_fault.h"
#include "tools/pcfbus/answers.h"
#include "tools/pcfbus/commands.h"

namespace pcfbus {

std::string Hex(unsigned v);  // "0x5a"

// A bus call's fault as the command's failure: a bus not idle before a
// START (nothing addressed) points to check; a byte nobody acknowledged is
// exit 3.
Result Faulted(const BusError& e);

// A chip's address in a command: 0x03..0x77; nullopt, and in error the
// reason after "what: " (a reserved address named with its use), otherwise.
std::optional<uint8_t> ParseChipAddress(const std::string& word, const std::string& what, std::string& error);

// The expander at ExpanderAddress did not answer: exit 3, and on a tty a
// pointer to check, since a lagging adapter looks just like this.
Result NoAnswer(const RunContext& ctx, Json fields = Json::object());
// On a tty, the pointer to check added to a failure where nothing answered.
void AddCheckHint(const RunContext& ctx, Result& r);

// {"address": "0x20"}: the expander's address as its 0xNN text.
Json AddressField();
// {"address": ..., "value": 90, "hex": "0x5a"}
Json PinFields(uint8_t value);

}  // namespace pcfbus
