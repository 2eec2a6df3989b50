// SPDX-License-Identifier: MIT
// Timing CTS against the lines the master drives, on the port's clock.
#include "lib/cts_lag.h"

#include <algorithm>

#include "base/clock.h"
#include "lib/port.h"
#include "lib/session.h"
#include "platform/serial/bus_wiring.h"

namespace {
using namespace platform::line_code;
// The first hold of a level before its change is timed, and what a longer one adds to twice the lag found.
constexpr uint64_t kFirstHoldUs = 200;
constexpr uint64_t kHoldMarginUs = 100;
bool SdaHigh() { return platform::SdaReadsHigh(PortRead(platform::kModemStatus)); }
}  // namespace

std::optional<uint64_t> FollowCts(uint8_t code, bool want, bool& firstRead) {
    PortWrite(platform::kModemControl, code);
    return WaitForCts(want, ThisSession().clock().nowUs(), firstRead);
}

std::optional<uint64_t> WaitForCts(bool want, uint64_t changed, bool& firstRead) {
    platform::Clock& clock = ThisSession().clock();
    for (int reads = 1;; ++reads) {
        const bool high = SdaHigh();
        const uint64_t now = clock.nowUs();
        if (high == want) {
            firstRead = reads == 1;
            return now - changed;
        }
        if (now - changed > kCtsGiveUpUs) return std::nullopt;
    }
}

std::optional<CtsLag> MeasureCtsLag() {
    // CTS that lags by L shows SDA as it was L ago, so a change is timed
    // right only after SDA held its level at least L before it; a shorter
    // hold may let CTS show an older level that looks like the change. The
    // idle bus first, until CTS shows it (what came before may have been
    // low), then each level held, timed, and held longer while the lag
    // came out near the hold.
    platform::Clock& clock = ThisSession().clock();
    auto hold = [&](uint64_t us) { clock.waitUntilNs(clock.nowNs() + us * 1000u); };
    bool firstIdle = false;
    const auto idle = FollowCts(kDataHighClockHigh, true, firstIdle);
    if (!idle) return std::nullopt;
    uint64_t lag = *idle;
    uint64_t holdUs = std::max(kFirstHoldUs, 2 * lag + kHoldMarginUs);
    for (;;) {
        hold(holdUs);
        PortWrite(platform::kModemControl, kDataHighClockLow);  // the clock falls with SDA released
        bool firstLow = false, firstHigh = false;
        const auto low = FollowCts(kDataLowClockLow, false, firstLow);
        if (low) hold(holdUs);
        const auto high = low ? FollowCts(kDataHighClockLow, true, firstHigh) : std::nullopt;
        PortWrite(platform::kModemControl, kDataHighClockHigh);  // the clock rises with SDA released
        if (!high) return std::nullopt;
        lag = std::max({lag, *low, *high});
        if (2 * lag + kHoldMarginUs <= holdUs || holdUs > 2 * kCtsGiveUpUs)
            return CtsLag{lag, firstIdle && firstLow && firstHigh};
        holdUs = 2 * lag + kHoldMarginUs;
    }
}

unsigned SettleFor(const CtsLag& lag) {
    if (lag.atOnce) return 0;
    return static_cast<unsigned>((lag.lagUs * 3 / 2 + 9) / 10 * 10);
}
