// SPDX-License-Identifier: MIT
// The idle check before a START: a stuck data line, or a CTS that is not
// connected, makes every acknowledge look good, so a transaction on such a
// bus would report answers nobody gave.
#pragma once

#include <optional>
#include <string>

// Before a START: the bus must be idle, SDA and SCL released and CTS reading
// SDA high. Releases both lines (line code 3) and reads CTS once. nullopt
// when idle; otherwise the fault in words: where CTS rises within the
// wiring check's wait, the lag and the settle that cures it; where it does
// not, "bus not idle: SDA reads low: stuck low, or CTS not connected".
std::optional<std::string> BusNotIdle();
