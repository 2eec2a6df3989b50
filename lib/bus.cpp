// The two-wire bus master, bit by bit on the modem-control lines, and the
// expander's write and read transactions. Every line change is one write of
// a line code to the modem control register (bit 0 DTR = SDA, bit 1 RTS =
// SCL); the data line is read back as CTS in the modem status register.
#include "lib/bus.h"

#include <cstdint>

#include "lib/port.h"
#include "lib/screen.h"

NoAnswer NoAnswerReaction = NoAnswer::Stop;

namespace {
constexpr int kModemControl = 4;
constexpr int kModemStatus = 6;
constexpr uint8_t kCts = 0x10;

constexpr uint8_t kExpanderWriteAddress = 0x40;
constexpr uint8_t kExpanderReadAddress = 0x41;

// Line codes: bit 0 data, bit 1 clock.
constexpr uint8_t kDataLowClockLow = 0;
constexpr uint8_t kDataHighClockLow = 1;
constexpr uint8_t kDataLowClockHigh = 2;
constexpr uint8_t kDataHighClockHigh = 3;

void Lines(uint8_t code) { PortWrite(kModemControl, code); }
bool DataLineHigh() { return (PortRead(kModemStatus) & kCts) != 0; }

[[noreturn]] void StopOnNoAnswer() {
    ClearScreen();
    WriteLine("IO neodpovida");
    WriteLine("Pokracuj stiskem libovolne klavesy");
    WaitForKey();  // the key stays queued
    LinesOff();    // until here the lines stay at code 3, no stop condition
    RestoreScreen();
    Con().endProgram(0);
}
}  // namespace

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

void WriteBusByte(uint8_t b) {
    // clock is low here
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
        const uint8_t d = (b & mask) == mask ? kDataHighClockLow : kDataLowClockLow;
        Lines(d);
        Lines(static_cast<uint8_t>(d + 2));
        BusPause();
        Lines(d);
        mask = static_cast<uint8_t>(mask >> 1);
    }
    Lines(kDataHighClockLow);
    Lines(kDataHighClockHigh);
    BusPause();
    if (DataLineHigh()) {
        if (NoAnswerReaction == NoAnswer::Stop) StopOnNoAnswer();
        // Joins an outer write that is still collecting, after its items.
        WriteLine("IO neodpovida");
    }
    Lines(kDataHighClockLow);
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

void SendNoAck() {
    Lines(kDataHighClockLow);
    Lines(kDataHighClockHigh);
    BusPause();
    Lines(kDataHighClockLow);
}

void ExpanderWrite(uint8_t v) {
    BusStart();
    WriteBusByte(kExpanderWriteAddress);
    WriteBusByte(v);
    BusStop();
}

uint8_t ExpanderRead() {
    BusStart();
    WriteBusByte(kExpanderReadAddress);
    const uint8_t v = ReadBusByte();
    SendNoAck();
    BusStop();
    return v;
}
