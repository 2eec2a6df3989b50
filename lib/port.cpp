// Port choice and the fixed line states. Every register access goes through
// PortAddress, so a bad address can never reach the port.
#include "lib/port.h"

#include <cstdint>

#include "lib/screen.h"
#include "platform/system.h"

int16_t PortBase = 0;
char LastKey = 0;
uint8_t OutputValue = 0;

namespace {
constexpr uint16_t kAddrOverflow = 0x0052;
constexpr uint16_t kAddrRange = 0x0058;

struct PortChoice {
    char key;
    int16_t base;
};
constexpr PortChoice kPorts[] = {{'1', 0x3F8}, {'2', 0x2F8}, {'3', 0x3E8}, {'4', 0x2E8}};
}  // namespace

uint16_t PortAddress(int offset) {
    const int32_t sum = int32_t{PortBase} + offset;
    if (sum < INT16_MIN || sum > INT16_MAX) platform::RuntimeError(215, kAddrOverflow);
    // Sign-extended, a negative sum lies outside 0..65535.
    if (sum < 0) platform::RuntimeError(201, kAddrRange);
    return static_cast<uint16_t>(sum);
}

void PortWrite(int offset, uint8_t value) { platform::ThePort().out(PortAddress(offset), value); }
uint8_t PortRead(int offset) { return platform::ThePort().in(PortAddress(offset)); }

void ChoosePort(int promptColumn) {
    GoTo(promptColumn, 4);
    Write("! ZVOL PORT PRO PRIPRAVEK !");
    GoTo(22, 6);
    Write("!<1>COM1; <2>COM2; <3>COM3; <4>COM4!");
    for (;;) {
        WaitForKey();
        LastKey = static_cast<char>(Con().readKey());
        for (const PortChoice& p : kPorts) {
            if (LastKey == p.key) {
                PortBase = p.base;
                return;
            }
        }
        if (LastKey == 27) {
            // Leaving before a port is chosen touches no line.
            RestoreScreen();
            Con().endProgram(0);
        }
        // Any other key chooses nothing; the prompt stays and waits.
    }
}

void LinesOff() {
    PortWrite(4, 0x00);
    PortWrite(3, 0x00);
}

void BusIdle() { PortWrite(4, 0x03); }

void LinesOn() {
    PortWrite(4, 0x03);
    PortWrite(3, 0x40);
}
