// SPDX-License-Identifier: MIT
// The idle check before a START: one line write and one CTS read.
#include "lib/bus_check.h"

#include "lib/port.h"
#include "platform/serial/bus_wiring.h"

std::optional<std::string> BusNotIdle() {
    // Between transactions the lines are at code 3 already and nothing
    // moves; before the first, this is the idle bus every run starts from.
    BusIdle();
    if (platform::SdaReadsHigh(PortRead(platform::kModemStatus))) return std::nullopt;
    return "bus not idle: SDA reads low: stuck low, or CTS not connected";
}
