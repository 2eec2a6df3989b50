// SPDX-License-Identifier: MIT
// Runs a tool's main flow in-process on a scripted keyboard, through the
// same session runner as the real program, so tests can see its screen,
// its port traffic and its exit code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "app/script_time.h"
#include "base/clock.h"
#include "lib/session.h"
#include "platform/console/keys.h"
#include "platform/console/screen_model.h"
#include "platform/console/terminal.h"
#include "app/options.h"
#include "platform/serial/port_io.h"
#include "sim/sim_fixture.h"

namespace platform {

// One scripted event: a key, a Ctrl-Break, or a Ctrl-Break that arrives
// during the next delay.
struct Step {
    enum class Kind { Key, Break, BreakInDelay } kind = Kind::Key;
    KeyCode key{};
};

std::vector<Step> Keys(std::string_view typed);      // "\r" is Enter, "\x1b" is ESC
std::vector<Step> Ext(uint8_t scanCode);
std::vector<Step> Break();
std::vector<Step> BreakInDelay();
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b);

// Thrown when the flow waits for a key and the script has none left.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the tool waits for a key the script does not have") {}
};

// A terminal that plays a script: each blocking wait delivers the next
// event; delays pass in no time and are recorded.
class ScriptTerminal final : public Terminal {
public:
    explicit ScriptTerminal(std::vector<Step> script) : script_(std::move(script)) {}
    void present(const ScreenModel&) override {}
    void pump(int timeoutMs, KeyEvents& events) override;
    void delay(int ms, KeyEvents& events) override;
    void restore() override { restored_ = true; }

    const std::vector<int>& delays() const { return delays_; }
    // The operator takes ms milliseconds of clock's time over each key, as
    // a person at the bench does (nothing passes without it).
    void thinkTime(Clock& clock, unsigned ms) {
        thinkClock_ = &clock;
        thinkMs_ = ms;
    }
    bool restored() const { return restored_; }

private:
    void deliver(const Step& s, KeyEvents& events);
    std::vector<Step> script_;
    size_t next_ = 0;
    std::vector<int> delays_;
    bool restored_ = false;
    Clock* thinkClock_ = nullptr;
    unsigned thinkMs_ = 0;
};

// A port with nothing on it that records every access; status reads give
// statusValue.
class RecordingPort final : public PortIo {
public:
    struct Access {
        bool write;
        uint16_t address;
        uint8_t value;
        bool operator==(const Access&) const = default;
    };
    void out(uint16_t address, uint8_t value) override { log.push_back({true, address, value}); }
    uint8_t in(uint16_t address) override {
        log.push_back({false, address, statusValue});
        return statusValue;
    }
    void idle() override {}
    void close() override {}
    uint8_t statusValue = 0;
    std::vector<Access> log;
};

struct RunResult {
    int exitCode = -1;          // -1: still running when the script ran out
    bool waitingForKey = false; // the flow stopped at a key wait with no script left
    ScreenModel screen;
    std::string runtimeErrorLine;
    std::string failure;        // the one line the program would print (a port failure, ...): exitCode is then 1
    std::vector<int> delays;
    bool restored = false;      // the terminal was given back
};

// Enough of a fixture's history for a test to read log() and events() of a
// few sessions (the tools keep none): for Recorded() and BuildPortStack.
constexpr size_t kTestHistory = 1u << 16;
SimFixture::Config Recorded(SimFixture::Config config = {});

// Runs flow as a new session on port (its globals at their start, the
// expander address from options), as the real program does.
RunResult RunFlow(const std::function<void()>& flow, PortIo& port, std::vector<Step> script,
                  const app::Options& options = {});

// A session without a screen on port, current on this thread while it
// lives, as the scripted tool runs: its time is clock (a fixture's own),
// and nothing cuts its waits short.
class ScriptedSession {
public:
    ScriptedSession(PortIo& port, Clock& clock, uint8_t expanderAddress = kDefaultExpanderAddress);
    Session& session() { return session_; }

private:
    Session session_;
    app::ScriptTime time_;
    SessionScope current_;
};

// Real time, for a session on a port with no clock of its own.
Clock& RealClock();

// A clock a test moves by hand: it reads now, in microseconds; a wait moves it there.
class HandClock final : public Clock {
public:
    explicit HandClock(uint64_t startUs = 0) : now(startUs) {}
    uint64_t nowNs() override { return now * 1000u; }
    void waitUntilNs(uint64_t ns) override {
        if (ns > now * 1000u) now = (ns + 999u) / 1000u;
    }
    int poll(pollfd* fds, size_t count, int ms) override { return ::poll(fds, count, ms); }
    uint64_t now;
};
// A clock that stands at 0, for a trace whose times do not matter.
Clock& StoppedClock();

// The screen for failure messages: its 25 rows numbered (" 1|text"), without
// trailing blanks, then the cursor ("cursor COL,ROW shown" or "hidden").
std::string Dump(const ScreenModel& screen);

// Row row of the screen, without its trailing blanks.
std::string Row(const RunResult& r, int row);

// The text at (col, row), length characters.
std::string TextAt(const ScreenModel& screen, int col, int row, size_t length);

}  // namespace platform
