// SPDX-License-Identifier: MIT
// watch: a read every --interval on absolute deadlines (so the interval is
// a period, not a pause after each read), each change reported as it
// comes, and its ends: a count of changes, a value, a timeout, a signal,
// or standard output failing (also when its reader goes away between changes).
#include "tools/pcfbus/watch.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "lib/script.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

struct WatchEnds {
    std::optional<unsigned long> count;  // changes, the first reading included
    std::optional<uint8_t> until;
    uint8_t mask = 0xFF;                 // the bits until looks at
    std::optional<uint64_t> timeoutUs;
    std::string timeoutText;             // as given, for the message
};

// Seconds with up to three decimals, 0.001..86400, as microseconds.
std::optional<uint64_t> ParseSeconds(const std::string& text) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 5 || fraction.size() > 3 || (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    uint64_t ms = 0;
    for (const char c : whole + fraction + std::string(3 - fraction.size(), '0')) {
        if (c < '0' || c > '9') return std::nullopt;
        ms = ms * 10 + static_cast<uint64_t>(c - '0');
    }
    if (ms == 0 || ms > 86400000) return std::nullopt;
    return ms * 1000;
}

bool ParseEnd(const std::string& word, WatchEnds& ends, std::string& error) {
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (name == "--count") {
        ends.count = app::ParseNumber(value, 1, 99999999);
        if (!ends.count) error = "watch --count takes 1..99999999 changes, not '" + Shown(value) + "'";
        return ends.count.has_value();
    }
    if (name == "--until") {
        const size_t slash = value.find('/');
        ends.until = app::ParseByteOption(value.substr(0, slash));
        const auto mask = slash == std::string::npos ? std::optional<uint8_t>(0xFF)
                                                     : app::ParseByteOption(value.substr(slash + 1));
        if (!ends.until || !mask) {
            error = "watch --until takes VALUE or VALUE/MASK, bytes 0..255, not '" + Shown(value) + "'";
            return false;
        }
        ends.mask = *mask;
        return true;
    }
    if (name == "--timeout") {
        ends.timeoutUs = ParseSeconds(value);
        ends.timeoutText = value;
        if (!ends.timeoutUs) error = "watch --timeout takes 0.001..86400 seconds, not '" + Shown(value) + "'";
        return ends.timeoutUs.has_value();
    }
    error = "watch takes --count=N, --until=VALUE[/MASK] and --timeout=S, not '" + Shown(word) + "'";
    return false;
}

// Ctrl-C or SIGTERM is how watch ends; a hang-up or a quit is no normal end.
bool EndsWatch(int sig) { return sig == SIGINT || sig == SIGTERM; }

// Watch ended by sig with the pins last read as last.
Result EndedBy(int sig, uint8_t last) {
    if (!EndsWatch(sig)) return Failure(128 + sig, "");
    Result r;
    r.fields = PinFields(last);
    r.endsRun = true;
    return r;
}

Result Watch(const WatchEnds& ends, RunContext& ctx) {
    const uint64_t period = uint64_t{ctx.options.intervalMs} * 1000u;
    const uint64_t start = NowUs();
    const std::optional<uint64_t> timeoutAt =
        ends.timeoutUs ? std::optional<uint64_t>(start + *ends.timeoutUs) : std::nullopt;
    uint64_t due = start;  // when the next read is due
    int last = -1;
    unsigned long changes = 0;
    for (;;) {
        std::optional<uint8_t> read;
        try {
            read = ctx.bus.read();
        } catch (const BusError& e) {
            // The signal came during a read on a slow adapter, not in the wait: the same end.
            if (e.fault() != BusFault::Interrupted || last < 0) throw;
            return EndedBy(EndSignal(), static_cast<uint8_t>(last));
        }
        if (!read) return NoAnswer(ctx);
        const uint8_t v = *read;
        if (v != last) {
            last = v;
            ++changes;
            Json change = PinFields(v);
            change["time_us"] = NowUs() - start;
            if (!ctx.answers.progress("watch", Hex(v), change)) {
                Result failed = Failure(kExitFailure, ctx.answers.outputError());
                failed.outputFailed = true;
                return failed;
            }
            const bool reached = ends.until && (v & ends.mask) == (*ends.until & ends.mask);
            if ((ends.count && changes >= *ends.count) || reached) {
                Result r;
                r.fields = PinFields(v);
                return r;
            }
        }
        due += period;
        const uint64_t now = NowUs();
        // A read that took longer than a period: the reads it missed are skipped.
        if (now >= due + period) due += (now - due) / period * period;
        uint64_t wakeAt = due;
        if (timeoutAt && *timeoutAt < wakeAt) wakeAt = *timeoutAt;
        const int ms = wakeAt > now ? static_cast<int>((wakeAt - now + 999) / 1000) : 0;
        short revents = 0;
        if (const int sig = WaitOrEndFd(ctx.watchedOutput, 0, ms, &revents))
            return EndedBy(sig, static_cast<uint8_t>(last));
        if (revents != 0) {
            // The reader went away: the next write would fail so.
            ctx.answers.outputGone((revents & POLLNVAL) != 0 ? EBADF : EPIPE);
            Result failed = Failure(kExitFailure, ctx.answers.outputError());
            failed.outputFailed = true;
            return failed;
        }
        if (timeoutAt && NowUs() >= *timeoutAt) {
            Result r = Failure(kExitTimeout, "timed out after " + ends.timeoutText + " s",
                               " (the pins last read " + Hex(static_cast<unsigned>(last)) + ")");
            r.fields = PinFields(static_cast<uint8_t>(last));
            return r;
        }
    }
}

}  // namespace

std::optional<Command> ParseWatch(const std::vector<std::string>& words, size_t& next, Source source,
                                  std::string& error) {
    WatchEnds ends;
    for (; next < words.size() && words[next].rfind("--", 0) == 0; ++next)
        if (!ParseEnd(words[next], ends, error)) return std::nullopt;
    if (source == Source::Session && !ends.count && !ends.until && !ends.timeoutUs) {
        error = "watch in a session needs --count, --until or --timeout (one answer line per command)";
        return std::nullopt;
    }
    return Command{"watch", "watch", [ends](RunContext& ctx) { return Watch(ends, ctx); }};
}

}  // namespace pcfbus
