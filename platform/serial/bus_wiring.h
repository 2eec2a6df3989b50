// SPDX-License-Identifier: MIT
// How the fixture hangs on the UART: which register bit is which bus line.
// The bus, the wiring check, pacing, settle, the trace and the simulated
// fixture all read the lines through this one table, and decode a line code
// (the byte the bus writes to the modem control register) with LinesOf.
#pragma once

#include <cstdint>

#include "platform/serial/uart.h"

namespace platform {

namespace wiring {
constexpr uint8_t kSdaOut = kMcrDtr;      // modem control: set releases SDA (high), clear pulls it low
constexpr uint8_t kScl = kMcrRts;         // modem control: set drives SCL high
constexpr uint8_t kSdaIn = kMsrCts;       // modem status: set while SDA is high
constexpr uint8_t kTxdSpace = kLcrBreak;  // line control: TXD held at space; no bus line
constexpr uint8_t kBusLines = kSdaOut | kScl;
}  // namespace wiring

// What a line code puts on the bus.
struct BusLines {
    bool sda = false;  // released (high)
    bool scl = false;  // high
    bool operator==(const BusLines&) const = default;
};

constexpr BusLines LinesOf(uint8_t modemControl) {
    return {(modemControl & wiring::kSdaOut) != 0, (modemControl & wiring::kScl) != 0};
}

constexpr uint8_t LineCode(BusLines lines) {
    return static_cast<uint8_t>((lines.sda ? wiring::kSdaOut : 0) | (lines.scl ? wiring::kScl : 0));
}

// The four line codes, by what they put on the bus.
namespace line_code {
constexpr uint8_t kDataLowClockLow = LineCode({false, false});
constexpr uint8_t kDataHighClockLow = LineCode({true, false});
constexpr uint8_t kDataLowClockHigh = LineCode({false, true});
constexpr uint8_t kDataHighClockHigh = LineCode({true, true});  // the idle bus
}  // namespace line_code

// A modem status value as the level of SDA.
constexpr bool SdaReadsHigh(uint8_t modemStatus) { return (modemStatus & wiring::kSdaIn) != 0; }

}  // namespace platform
