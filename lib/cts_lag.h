// SPDX-License-Identifier: MIT
// How late the adapter reports CTS: the wiring check, the measure at open
// and the messages of a transaction that found CTS behind its own lines all
// time it the same way, moving the data line only while the clock is low, so
// no START or STOP is made and nothing is addressed.
#pragma once

#include <cstdint>
#include <optional>

// Longer than the largest settle a tool takes: an adapter this slow cannot run the bus.
constexpr uint64_t kCtsGiveUpUs = 200000;
constexpr unsigned kLargestSettleUs = 100000;

// Writes the line code and reads CTS until it shows want: the time from the
// line change to the end of the first read that shows it (firstRead: that
// was the first read), nullopt when it does not within kCtsGiveUpUs.
std::optional<uint64_t> FollowCts(uint8_t code, bool want, bool& firstRead);
// The same for a change made at sinceUs on the port's clock, without a write.
std::optional<uint64_t> WaitForCts(bool want, uint64_t sinceUs, bool& firstRead);

struct CtsLag {
    uint64_t lagUs = 0;   // the longest time until a read showed the change
    bool atOnce = false;  // every change showed at the first read after it
};

// From the idle bus and back to it: the idle bus held, the clock falls
// with SDA released, DTR pulls SDA low and, held, releases it, each change
// timed until CTS shows it; the levels are held longer and the changes
// timed again until the holds outlast the lag, so CTS can show nothing older. nullopt when CTS did not
// follow (a wiring fault, which the idle check and check name).
std::optional<CtsLag> MeasureCtsLag();

// The settle that covers a lag: half as much again, in steps of 10 us, for
// the spread between reads; 0 where every change showed at once.
unsigned SettleFor(const CtsLag& lag);
