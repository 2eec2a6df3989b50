// SPDX-License-Identifier: MIT
// The wiring check: bus idle must read SDA high; with the clock low, DTR low
// must read low and DTR high high again; how long CTS takes to follow DTR
// is measured on the port's clock by reading until the new level shows.
#include "lib/wiring.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "lib/cts_lag.h"
#include "lib/port.h"
#include "platform/serial/bus_wiring.h"

namespace {

using namespace platform::line_code;

std::string Level(bool high) { return high ? "high" : "low"; }

}  // namespace

WiringReport CheckWiring(unsigned settleUs) {
    WiringReport r;
    struct Step {
        const char* what;
        uint8_t code;
        bool want;
        std::optional<uint64_t> lag;
        bool firstRead = false;
    };
    Step steps[] = {
        {"bus idle (DTR and RTS high)", kDataHighClockHigh, true, {}},
        {"clock low, DTR low", kDataLowClockLow, false, {}},
        {"clock low, DTR high", kDataHighClockLow, true, {}},
    };
    // The clock falls with the data line high before DTR moves: no condition.
    PortWrite(platform::kModemControl, kDataHighClockHigh);
    for (Step& s : steps) {
        if (s.code == kDataLowClockLow) PortWrite(platform::kModemControl, kDataHighClockLow);
        s.lag = FollowCts(s.code, s.want, s.firstRead);
        // A first read that shows the change is "at once" however long the
        // read itself took (a USB round trip): the verdict says the same.
        std::string seen = !s.lag ? "still reads " + Level(!s.want) + " after " + std::to_string(kCtsGiveUpUs) + " us"
                           : s.firstRead ? "reads " + Level(s.want) + " at once (the first read, " +
                                               std::to_string(*s.lag) + " us)"
                                         : "reads " + Level(s.want) + " after " + std::to_string(*s.lag) + " us";
        r.findings.push_back(std::string(s.what) + ": SDA " + seen);
    }
    PortWrite(platform::kModemControl, kDataHighClockHigh);  // the clock rises with the data line high

    const bool idle = steps[0].lag.has_value(), low = steps[1].lag.has_value(), high = steps[2].lag.has_value();
    if (!idle && !high) {
        r.verdict = "wiring fault: CTS does not follow DTR: CTS not connected, or no pull-up on SDA";
    } else if (!low) {
        r.verdict = "wiring fault: CTS does not follow DTR: DTR not wired to SDA, or CTS wired to another line";
    } else if (!high) {
        r.verdict = "wiring fault: SDA stays low once DTR releases it: no pull-up on SDA, or something holds it low";
    } else if (!idle) {
        r.verdict = "wiring fault: SDA was low with the bus idle: something held it low; check again";
    } else {
        uint64_t lag = 0;
        bool atOnce = true;
        for (const Step& s : steps) {
            lag = std::max(lag, *s.lag);
            atOnce = atOnce && s.firstRead;
        }
        r.lagUs = lag;
        r.atOnce = atOnce;
        if (atOnce) {
            r.ok = true;
            r.settleUs = settleUs;  // the settle given is the one that works
            r.verdict = settleUs == 0 ? "wiring ok: CTS follows DTR at once, no --settle needed"
                                      : "wiring ok: CTS follows DTR within the --settle of " +
                                            std::to_string(settleUs) + " us";
        } else {
            const uint64_t settle = SettleFor({lag, false});
            if (settle > kLargestSettleUs) {
                r.verdict = "adapter too slow: CTS lags DTR by " + std::to_string(lag) +
                            " us, more than the largest --settle (" + std::to_string(kLargestSettleUs) + ")";
            } else {
                r.ok = true;
                r.settleUs = static_cast<unsigned>(settle);
                r.verdict = "wiring ok: CTS lags DTR by up to " + std::to_string(lag) +
                            " us: use --settle=" + std::to_string(settle);
            }
        }
    }
    return r;
}
