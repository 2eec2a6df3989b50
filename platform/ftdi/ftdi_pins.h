// SPDX-License-Identifier: MIT
// How the fixture hangs on an FTDI adapter in bit-bang mode: the serial
// port's lines are the chip's pins (D0 TXD, D2 RTS#, D3 CTS#, D4 DTR#, the
// inputs D5 DSR#, D6 DCD#, D7 RI#), so the fixture's wiring is the same and
// the UART's register bits map to pins one for one. An RS-232 cable's
// transceiver inverts each line between pin and connector, so a modem line
// active at the connector (DTR releasing SDA, RTS driving SCL high, CTS
// reading SDA high) is its pin at 0. A TTL cable has no transceiver: the
// pins carry the bus levels themselves, so the same lines are their pins at
// 1. TXD is the UART's own level on both: at mark its pin is 1, at space
// (a break) 0. Which bus line is which UART line stays in
// platform/serial/bus_wiring.h.
#pragma once

#include <cstdint>

#include "platform/serial/uart.h"

namespace platform::ftdi {

constexpr uint8_t kTxdPin = 0x01;  // D0
constexpr uint8_t kRtsPin = 0x04;  // D2
constexpr uint8_t kCtsPin = 0x08;  // D3
constexpr uint8_t kDtrPin = 0x10;  // D4
constexpr uint8_t kDsrPin = 0x20;  // D5
constexpr uint8_t kDcdPin = 0x40;  // D6
constexpr uint8_t kRiPin = 0x80;   // D7
constexpr uint8_t kOutputPins = kTxdPin | kRtsPin | kDtrPin;

enum class Cable { Rs232, Ttl };

namespace detail {
// The modem lines' pins, each at 1 for an active line on a TTL cable, at 0 on an RS-232 one.
constexpr uint8_t kModemPins = kDtrPin | kRtsPin | kCtsPin | kDsrPin | kDcdPin | kRiPin;
constexpr uint8_t ActiveOf(uint8_t pins, Cable cable) {
    return cable == Cable::Rs232 ? static_cast<uint8_t>(pins ^ kModemPins) : pins;
}
}  // namespace detail

// The output pins for the modem control register (DTR, RTS) and the break bit.
constexpr uint8_t PinsOf(uint8_t modemControl, bool txdSpace, Cable cable) {
    const uint8_t active = static_cast<uint8_t>(((modemControl & kMcrDtr) != 0 ? kDtrPin : 0) |
                                                ((modemControl & kMcrRts) != 0 ? kRtsPin : 0));
    return static_cast<uint8_t>((detail::ActiveOf(active, cable) & (kDtrPin | kRtsPin)) | (txdSpace ? 0 : kTxdPin));
}

// What the output pins hold, back as the modem control register and the break bit.
constexpr uint8_t ModemControlOf(uint8_t pins, Cable cable) {
    const uint8_t active = detail::ActiveOf(pins, cable);
    return static_cast<uint8_t>(((active & kDtrPin) != 0 ? kMcrDtr : 0) | ((active & kRtsPin) != 0 ? kMcrRts : 0));
}
constexpr bool TxdSpaceOf(uint8_t pins) { return (pins & kTxdPin) == 0; }

// The modem status register as the sampled pins give it.
constexpr uint8_t ModemStatusOf(uint8_t pins, Cable cable) {
    const uint8_t active = detail::ActiveOf(pins, cable);
    return static_cast<uint8_t>(((active & kCtsPin) != 0 ? kMsrCts : 0) | ((active & kDsrPin) != 0 ? kMsrDsr : 0) |
                                ((active & kRiPin) != 0 ? kMsrRi : 0) | ((active & kDcdPin) != 0 ? kMsrDcd : 0));
}

}  // namespace platform::ftdi
