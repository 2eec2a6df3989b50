// SPDX-License-Identifier: MIT
// The end of a transaction cut short.
#include "lib/bus_recovery.h"

#include "lib/port.h"
#include "platform/serial/bus_wiring.h"

namespace {
using namespace platform::line_code;

// The rest of a byte and its acknowledge.
constexpr int kMostPulses = 9;

void Lines(uint8_t code) { PortWrite(platform::kModemControl, code); }
bool DataLineHigh() { return platform::SdaReadsHigh(PortRead(platform::kModemStatus)); }
}  // namespace

void RecoverBus() {
    // From wherever the cut left the lines: should SDA rise before the clock
    // falls, that is a STOP in the middle of a byte, which ends it for every
    // slave as well.
    Lines(kDataHighClockLow);
    for (int i = 0; i < kMostPulses && !DataLineHigh(); ++i) {
        Lines(kDataHighClockHigh);
        Lines(kDataHighClockLow);
    }
    // clock is low here
    Lines(kDataLowClockLow);
    Lines(kDataLowClockHigh);
    Lines(kDataHighClockHigh);
}
