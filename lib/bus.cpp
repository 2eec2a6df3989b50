// SPDX-License-Identifier: MIT
// The two-wire bus master, bit by bit on the modem-control lines, and the
// expander's write and read transactions. Every line change is one write of
// a line code to the modem control register (bit 0 DTR = SDA, bit 1 RTS =
// SCL); the data line is read back as CTS in the modem status register.
#include "lib/bus.h"

#include <cstdint>

#include "lib/port.h"
#include "platform/serial/bus_wiring.h"

namespace {
using namespace platform::line_code;

constexpr uint8_t kReadBit = 0x01;

void Lines(uint8_t code) { PortWrite(platform::kModemControl, code); }
bool DataLineHigh() { return platform::SdaReadsHigh(PortRead(platform::kModemStatus)); }

// Eight data bits and the acknowledge clock up to its sample; the clock
// is left high, so a reaction to a missing acknowledge finds it there.
bool ClockOutByte(uint8_t b) {
    // clock is low here
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
        const uint8_t d = (b & mask) == mask ? kDataHighClockLow : kDataLowClockLow;
        Lines(d);
        Lines(static_cast<uint8_t>(d + kDataLowClockHigh));
        BusPause();
        Lines(d);
        mask = static_cast<uint8_t>(mask >> 1);
    }
    Lines(kDataHighClockLow);
    Lines(kDataHighClockHigh);
    BusPause();
    return !DataLineHigh();
}
}  // namespace

uint8_t AddressByte(uint8_t address, bool read) { return static_cast<uint8_t>(address << 1 | (read ? kReadBit : 0)); }

void BusPause() {
    // A volatile counter, so the compiler keeps the five empty passes.
    volatile int i = 1;
    while (i <= 5) i = i + 1;
}

void BusStart() {
    // bus idle here: code 3
    Lines(kDataLowClockHigh);
    Lines(kDataLowClockLow);
}

void BusStop() {
    Lines(kDataLowClockLow);
    Lines(kDataLowClockHigh);
    Lines(kDataHighClockHigh);
}

void BusRepeatedStart() {
    // clock is low here; SDA may still be low from the last bit
    Lines(kDataHighClockLow);
    Lines(kDataHighClockHigh);
    Lines(kDataLowClockHigh);
    Lines(kDataLowClockLow);
}

bool WriteBusByte(uint8_t b) {
    const bool answered = ClockOutByte(b);
    // clock is high here: a stop reaction leaves the lines at code 3
    if (!answered && NoAnswerReaction != nullptr) NoAnswerReaction();
    Lines(kDataHighClockLow);
    return answered;
}

bool SendBusByte(uint8_t b) {
    const bool answered = ClockOutByte(b);
    Lines(kDataHighClockLow);
    return answered;
}

uint8_t ReadBusByte() {
    // clock is low here
    Lines(kDataHighClockLow);
    uint8_t v = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
        Lines(kDataHighClockHigh);
        BusPause();
        if (DataLineHigh()) v = static_cast<uint8_t>(v + mask);
        Lines(kDataHighClockLow);
        mask = static_cast<uint8_t>(mask >> 1);
    }
    return v;
}

void SendAck() {
    Lines(kDataLowClockLow);
    Lines(kDataLowClockHigh);
    BusPause();
    Lines(kDataLowClockLow);
}

void SendNoAck() {
    Lines(kDataHighClockLow);
    Lines(kDataHighClockHigh);
    BusPause();
    Lines(kDataHighClockLow);
}

bool AddressAnswers(uint8_t address) {
    BusStart();
    const bool answered = WriteBusByte(AddressByte(address, false));
    BusStop();
    return answered;
}

bool ExpanderWrite(uint8_t v) {
    BusStart();
    const bool addressed = WriteBusByte(AddressByte(ExpanderAddress, false));
    const bool taken = WriteBusByte(v);
    BusStop();
    return addressed && taken;
}

uint8_t ExpanderRead(bool* answered) {
    BusStart();
    const bool addressed = WriteBusByte(AddressByte(ExpanderAddress, true));
    const uint8_t v = ReadBusByte();
    SendNoAck();
    BusStop();
    if (answered != nullptr) *answered = addressed;
    return v;
}
