// SPDX-License-Identifier: MIT
// The watch loop on the session's time.
#include "app/pin_watch.h"

#include "lib/script.h"

namespace app {

WatchOutcome WatchPins(BusService& bus, const WatchEnds& ends, unsigned intervalMs,
                       const std::function<bool(const PinChange&)>& onChange, int outputFd) {
    const uint64_t period = uint64_t{intervalMs} * 1000u;
    const uint64_t start = NowUs();
    const std::optional<uint64_t> timeoutAt =
        ends.timeoutUs ? std::optional<uint64_t>(start + *ends.timeoutUs) : std::nullopt;
    uint64_t due = start;  // when the next read is due
    WatchOutcome outcome;
    unsigned long changes = 0;
    auto ended = [&](WatchOutcome::End end) {
        outcome.end = end;
        return outcome;
    };
    for (;;) {
        const std::optional<uint8_t> read = bus.read();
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
        if (timeoutAt && *timeoutAt < wakeAt) wakeAt = *timeoutAt;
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
        if (timeoutAt && NowUs() >= *timeoutAt) return ended(WatchOutcome::End::TimedOut);
    }
}

}  // namespace app
