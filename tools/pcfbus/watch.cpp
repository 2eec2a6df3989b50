// SPDX-License-Identifier: MIT
// watch: the pins watched every --interval (app/pin_watch.h), each change
// reported as it comes, and its ends as a command's: a count of changes, a
// value, a timeout (exit 4), a signal, or standard output failing (also
// when its reader goes away between changes).
#include "tools/pcfbus/watch.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "app/pin_watch.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

// As given, for the timeout's message.
struct Ends {
    app::WatchEnds ends;
    std::string timeoutText;
};

// Seconds with up to three decimals, 0.001..86400, as microseconds.
std::optional<uint64_t> ParseSeconds(const std::string& text) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // A leading 0 before more digits is refused here too, as in every number of a command.
    if (whole.empty() || whole.size() > 5 || fraction.size() > 3 || (dot != std::string::npos && fraction.empty()) ||
        !app::LeadingZeroNote(whole).empty())
        return std::nullopt;
    uint64_t ms = 0;
    for (const char c : whole + fraction + std::string(3 - fraction.size(), '0')) {
        if (c < '0' || c > '9') return std::nullopt;
        ms = ms * 10 + static_cast<uint64_t>(c - '0');
    }
    if (ms == 0 || ms > 86400000) return std::nullopt;
    return ms * 1000;
}

bool ParseEnd(const std::string& word, Ends& given, std::string& error) {
    app::WatchEnds& ends = given.ends;
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (name == "--count") {
        ends.count = app::ParseCommandNumber(value, 1, 99999999);
        if (!ends.count)
            error = "watch --count takes 1..99999999 changes, not '" + Shown(value) + "'" + app::LeadingZeroNote(value);
        return ends.count.has_value();
    }
    if (name == "--until") {
        const size_t slash = value.find('/');
        ends.until = app::ParseCommandByte(value.substr(0, slash));
        const std::string maskText = slash == std::string::npos ? "0xff" : value.substr(slash + 1);
        const auto mask = app::ParseCommandByte(maskText);
        if (!ends.until || !mask) {
            error = "watch --until takes VALUE or VALUE/MASK, bytes 0..255, not '" + Shown(value) + "'" +
                    app::LeadingZeroNote(!ends.until ? value.substr(0, slash) : maskText);
            return false;
        }
        ends.mask = *mask;
        return true;
    }
    if (name == "--timeout") {
        ends.timeoutUs = ParseSeconds(value);
        given.timeoutText = value;
        if (!ends.timeoutUs)
            error = "watch --timeout takes 0.001..86400 seconds, not '" + Shown(value) + "'" +
                    app::LeadingZeroNote(value.substr(0, value.find('.')));
        return ends.timeoutUs.has_value();
    }
    error = "watch takes --count=N, --until=VALUE[/MASK] and --timeout=S, not '" + Shown(word) + "'";
    return false;
}

Result Watch(const Ends& given, RunContext& ctx) {
    Result failed;
    auto report = [&](const app::PinChange& change) {
        Json fields = PinFields(change.value);
        fields["time_us"] = change.timeUs;
        if (ctx.answers.progress("watch", Hex(change.value), fields)) return true;
        failed = Failure(kExitFailure, ctx.answers.outputError());
        failed.outputFailed = true;
        return false;
    };
    const app::WatchOutcome o = app::WatchPins(ctx.bus, given.ends, ctx.options.intervalMs, report, ctx.watchedOutput);
    const uint8_t last = o.last.value_or(0);
    Result r;
    switch (o.end) {
        case app::WatchOutcome::End::Reached: break;
        case app::WatchOutcome::End::NoAnswer: return NoAnswer(ctx);
        case app::WatchOutcome::End::Stopped: return failed;
        case app::WatchOutcome::End::Signal:
            if (o.signal != SIGINT && o.signal != SIGTERM) return Failure(128 + o.signal, "");  // a hang-up or a quit is no normal end
            r.endsRun = true;  // Ctrl-C or SIGTERM is how watch ends
            break;
        case app::WatchOutcome::End::OutputGone:
            // The reader went away: the next write would fail so.
            ctx.answers.outputGone((o.outputRevents & POLLNVAL) != 0 ? EBADF : EPIPE);
            failed = Failure(kExitFailure, ctx.answers.outputError());
            failed.outputFailed = true;
            return failed;
        case app::WatchOutcome::End::TimedOut:
            r = Failure(kExitTimeout, "timed out after " + given.timeoutText + " s",
                        " (the pins last read " + Hex(last) + ")");
            break;
    }
    r.fields = PinFields(last);
    return r;
}

}  // namespace

std::optional<Command> ParseWatch(const std::vector<std::string>& words, size_t& next, Source source,
                                  std::string& error) {
    Ends ends;
    for (; next < words.size() && words[next].rfind("--", 0) == 0; ++next)
        if (!ParseEnd(words[next], ends, error)) return std::nullopt;
    if (source == Source::Session && !ends.ends.any()) {
        error = "watch in a session needs --count, --until or --timeout (one answer line per command)";
        return std::nullopt;
    }
    return Command{"watch", "watch", [ends](RunContext& ctx) { return Watch(ends, ctx); }};
}

}  // namespace pcfbus
