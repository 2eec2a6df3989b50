// SPDX-License-Identifier: MIT
// Watching the expander's pins, for every front end (pcfbus watch, Python's
// Fixture.watch): a read every interval on absolute deadlines (so the
// interval is a period, not a pause after each read), each change handed on
// as it comes, until a count of changes, a value, a timeout or a signal
// ends it, or the caller's output goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/bus_service.h"

namespace app {

struct WatchEnds {
    std::optional<unsigned long> count;  // changes, the first reading included
    std::optional<uint8_t> until;        // a reading whose bits in mask are these
    uint8_t mask = 0xFF;
    std::optional<uint64_t> timeoutUs;
    bool any() const { return count || until || timeoutUs; }
};

struct PinChange {
    uint8_t value = 0;
    uint64_t timeUs = 0;  // since the watch began
};

struct WatchOutcome {
    enum class End {
        Reached,    // the count or the value
        TimedOut,
        Signal,     // signal ended the wait
        NoAnswer,   // the expander did not answer a read
        Stopped,    // the caller's change handler said so
        OutputGone  // the watched descriptor reported its reader gone: outputRevents
    };
    End end = End::Reached;
    int signal = 0;
    short outputRevents = 0;
    std::optional<uint8_t> last;  // the last reading, none before the first
};

// Only inside BusService::call(), with the session's time (waits end on its
// signals). onChange gets each change and returns false to stop. outputFd,
// when not -1, is watched for its reader going away between reads.
WatchOutcome WatchPins(BusService& bus, const WatchEnds& ends, unsigned intervalMs,
                       const std::function<bool(const PinChange&)>& onChange, int outputFd = -1);

}  // namespace app
