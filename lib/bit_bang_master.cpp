// SPDX-License-Identifier: MIT
// The bit-banged steps on the modem-control lines.
#include "lib/bit_bang_master.h"

#include <cstdint>

#include "lib/bus.h"
#include "lib/port.h"
#include "platform/serial/bus_wiring.h"

namespace {
using namespace platform::line_code;

void Lines(uint8_t code) { PortWrite(platform::kModemControl, code); }
bool DataLineHigh() { return platform::SdaReadsHigh(PortRead(platform::kModemStatus)); }
}  // namespace

void BitBangMaster::start() {
    // bus idle here: code 3, held at least the settle layer's guard where
    // the adapter can lag
    Lines(kDataLowClockHigh);
    // SDA is ours and low now, read as late after its change as a bit is
    // after the clock's rise: a CTS that still reads it high shows the idle
    // bus before it, lags the lines, and what it reads in this transaction
    // cannot be trusted.
    BusPause();
    lagged_ = DataLineHigh();
    Lines(kDataLowClockLow);
}

void BitBangMaster::repeatedStart() {
    // clock is low here; SDA may still be low from the last bit
    Lines(kDataHighClockLow);
    Lines(kDataHighClockHigh);
    Lines(kDataLowClockHigh);
    Lines(kDataLowClockLow);
}

void BitBangMaster::stop() {
    Lines(kDataLowClockLow);
    Lines(kDataLowClockHigh);
    Lines(kDataHighClockHigh);
}

bool BitBangMaster::sendByte(uint8_t b) {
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
    // An acknowledge read late may be anyone's: a transaction whose START found CTS lagging has none.
    return !DataLineHigh() && !lagged_;
    // clock is high here: a reaction to a missing acknowledge finds it so
}

void BitBangMaster::endAcknowledge() { Lines(kDataHighClockLow); }

uint8_t BitBangMaster::receiveByte() {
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

void BitBangMaster::answer(bool ack) {
    const uint8_t d = ack ? kDataLowClockLow : kDataHighClockLow;
    Lines(d);
    Lines(static_cast<uint8_t>(d + kDataLowClockHigh));
    BusPause();
    Lines(d);
}
