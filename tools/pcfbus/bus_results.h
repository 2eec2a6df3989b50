// SPDX-License-Identifier: MIT
// Pieces of the bus commands' results: the idle check before a START, an
// expander that did not answer, pin values in text and JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/pcfbus/answers.h"
#include "tools/pcfbus/commands.h"

namespace pcfbus {

std::string Hex(unsigned v);  // "0x5a"

// The failure when the bus is not idle before a START (nothing addressed), nullopt when it is.
std::optional<Result> NotIdle();

// The expander at ExpanderAddress did not answer: exit 3, and on a tty a
// pointer to check, since a lagging adapter looks just like this.
Result NoAnswer(const RunContext& ctx, Json fields = Json::object());

// {"address": "0x20"}: the expander's address as its 0xNN text.
Json AddressField();
// {"address": ..., "value": 90, "hex": "0x5a"}
Json PinFields(uint8_t value);

}  // namespace pcfbus
