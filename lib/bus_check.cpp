// SPDX-License-Identifier: MIT
// The idle check before a START: one line write and one CTS read, and, when
// SDA reads low, a wait to tell a CTS that lags from a line that is stuck.
#include "lib/bus_check.h"

#include "base/clock.h"
#include "lib/cts_lag.h"
#include "lib/port.h"
#include "platform/serial/bus_wiring.h"

std::optional<std::string> BusNotIdle() {
    // Between transactions the lines are at code 3 already and nothing
    // moves; before the first, this is the idle bus every run starts from.
    BusIdle();
    const uint64_t idleAt = ThisSession().clock().nowUs();
    if (platform::SdaReadsHigh(PortRead(platform::kModemStatus))) return std::nullopt;
    // A slow adapter may still report SDA as the last transaction left it:
    // SDA rising within the wait is a lag, not a fault.
    bool first = false;
    if (const auto lag = WaitForCts(true, idleAt, first)) {
        const unsigned settle = SettleFor({*lag, false});
        return "bus not idle: SDA read low, then high after " + std::to_string(*lag) +
               " us: CTS lags DTR; a settle of " + std::to_string(settle) + " us cures it";
    }
    return "bus not idle: SDA reads low: stuck low, or CTS not connected";
}
