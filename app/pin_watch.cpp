// SPDX-License-Identifier: MIT
// The watch loop on the session's time.
#include "app/pin_watch.h"

#include <cstdint>

#include "lib/script.h"

namespace app {

WatchOutcome WatchPins(BusService& bus, const WatchEnds& ends, unsigned intervalMs,
                       const std::function<bool(const PinChange&)>& onChange, int outputFd) {
    const uint64_t period = uint64_t{intervalMs} * 1000u;
    const uint64_t start = NowUs();
    // No timeout: a time never reached.
    const uint64_t timeoutAt = ends.timeoutUs ? start + *ends.timeoutUs : UINT64_MAX;
    uint64_t due = start;  // when the next read is due
    WatchOutcome outcome;
    unsigned long changes = 0;
    auto ended = [&](WatchOutcome::End end) {
        outcome.end = end;
        return outcome;
    };
    for (;;) {
        std::optional<uint8_t> read;
        try {
            read = bus.read();
        } catch (const BusError& e) {
            // The signal came during a read on a slow adapter, not in the wait: the same end.
            if (e.fault() != BusFault::Interrupted || !outcome.last) throw;
            outcome.signal = EndSignal();
            return ended(WatchOutcome::End::Signal);
        }
        if (!read) return ended(WatchOutcome::End::NoAnswer);
        if (read != outcome.last) {
            outcome.last = read;
            ++changes;
            if (!onChange(PinChange{*read, NowUs() - start})) return ended(WatchOutcome::End::Stopped);
            const bool reached = ends.until && (*read & ends.mask) == (*ends.until & ends.mask);
            if ((ends.count && changes >= *ends.count) || reached) return ended(WatchOutcome::End::Reached);
        }
        due += period;
        const uint64_t now = NowUs();
        // A read that took longer than a period: the reads it missed are skipped.
        if (now >= due + period) due += (now - due) / period * period;
        uint64_t wakeAt = due;
        if (timeoutAt < wakeAt) wakeAt = timeoutAt;
        const int ms = wakeAt > now ? static_cast<int>((wakeAt - now + 999) / 1000) : 0;
        short revents = 0;
        if (const int sig = WaitOrEndFd(outputFd, 0, ms, &revents)) {
            outcome.signal = sig;
            return ended(WatchOutcome::End::Signal);
        }
        if (revents != 0) {
            outcome.outputRevents = revents;
            return ended(WatchOutcome::End::OutputGone);
        }
        if (NowUs() >= timeoutAt) return ended(WatchOutcome::End::TimedOut);
    }
}

}  // namespace app
