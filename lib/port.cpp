// SPDX-License-Identifier: MIT
// Port choice and the fixed line states. Every register access goes through
// PortAddress, so a bad address can never reach the port.
#include "lib/port.h"

#include <cstdint>

#include "lib/screen.h"
#include "base/runtime_error.h"
#include "platform/serial/bus_wiring.h"
#include "platform/serial/port_io.h"

namespace {
constexpr uint16_t kAddrOverflow = 0x0052;
constexpr uint16_t kAddrRange = 0x0058;
constexpr char kEsc = 27;
}  // namespace

uint16_t PortAddress(int offset) {
    const int32_t sum = int32_t{PortBase} + offset;
    if (sum < INT16_MIN || sum > INT16_MAX) platform::RuntimeError(215, kAddrOverflow);
    // Sign-extended, a negative sum lies outside 0..65535.
    if (sum < 0) platform::RuntimeError(201, kAddrRange);
    return static_cast<uint16_t>(sum);
}

void PortWrite(int offset, uint8_t value) { ThisSession().port().out(PortAddress(offset), value); }
uint8_t PortRead(int offset) { return ThisSession().port().in(PortAddress(offset)); }

void ChoosePort(int promptColumn) {
    GoTo(promptColumn, 4);
    Write("! ZVOL PORT PRO PRIPRAVEK !");
    GoTo(22, 6);
    Write("!<1>COM1; <2>COM2; <3>COM3; <4>COM4!");
    for (;;) {
        WaitForKey();
        LastKey = static_cast<char>(ReadKey());
        // Keys 1..4 are COM1..COM4.
        const int index = LastKey - '1';
        if (index >= 0 && index < static_cast<int>(platform::kComBases.size())) {
            PortBase = static_cast<int16_t>(platform::kComBases[static_cast<size_t>(index)]);
            return;
        }
        if (LastKey == kEsc) {
            // Leaving before a port is chosen touches no line.
            RestoreScreen();
            EndProgram(0);
        }
        // Any other key chooses nothing; the prompt stays and waits. An
        // extended key chooses nothing either: its scan code is dropped, as
        // line input drops it, and not read as the next key.
        DropPendingScanCode();
    }
}

void UsePort(int com) { PortBase = static_cast<int16_t>(platform::kComBases.at(static_cast<size_t>(com - 1))); }

void LinesOff() {
    PortWrite(platform::kModemControl, 0x00);
    PortWrite(platform::kLineControl, 0x00);
}

void BusIdle() {
    PortWrite(platform::kModemControl, platform::line_code::kDataHighClockHigh);
    ThisSession().runFirstIdleHook();
}

// The measuring state is the UART's, not the bus's: DTR and RTS active, TXD at space.
void LinesOn() {
    PortWrite(platform::kModemControl, platform::kMcrDtr | platform::kMcrRts);
    PortWrite(platform::kLineControl, platform::kLcrBreak);
}
