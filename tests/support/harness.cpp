// SPDX-License-Identifier: MIT
// The in-process runner and the scripted keyboard.
#include "support/harness.h"

#include "app/run_session.h"
#include "lib/session.h"
#include "base/program_end.h"

namespace platform {

std::vector<Step> Keys(std::string_view typed) {
    std::vector<Step> v;
    for (char c : typed) v.push_back(Step{Step::Kind::Key, KeyCode::Char(static_cast<uint8_t>(c))});
    return v;
}
std::vector<Step> Ext(uint8_t scanCode) { return {Step{Step::Kind::Key, KeyCode::Extended(scanCode)}}; }
std::vector<Step> Break() { return {Step{Step::Kind::Break, {}}}; }
std::vector<Step> BreakInDelay() { return {Step{Step::Kind::BreakInDelay, {}}}; }
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ScriptTerminal::deliver(const Step& s, KeyEvents& events) {
    if (s.kind == Step::Kind::Key) events.key(s.key);
    else events.ctrlBreak();
}

void ScriptTerminal::pump(int timeoutMs, KeyEvents& events) {
    if (timeoutMs >= 0) return;  // nothing arrives while the tool only looks
    while (next_ < script_.size() && script_[next_].kind == Step::Kind::BreakInDelay) ++next_;
    if (next_ == script_.size()) throw ScriptExhausted();
    if (thinkClock_ != nullptr) thinkClock_->waitUntilNs(thinkClock_->nowNs() + uint64_t{thinkMs_} * 1000000u);
    deliver(script_[next_++], events);
}

void ScriptTerminal::delay(int ms, KeyEvents& events) {
    delays_.push_back(ms);
    if (next_ < script_.size() && script_[next_].kind == Step::Kind::BreakInDelay) deliver(script_[next_++], events);
}

SimFixture::Config Recorded(SimFixture::Config config) {
    config.history = kTestHistory;
    return config;
}

RunResult RunFlow(const std::function<void()>& flow, PortIo& port, std::vector<Step> script,
                  const app::Options& options) {
    Session session(port, options.address);
    ScriptTerminal terminal(std::move(script));
    RunResult r;
    const app::SessionResult result = app::RunSession(terminal, session, [&] {
        try {
            flow();
        } catch (const ScriptExhausted&) {
            r.waitingForKey = true;
            throw ProgramEnd{-1};
        }
    });
    r.exitCode = result.exitCode;
    r.failure = result.failure;
    r.screen = result.screen;
    r.runtimeErrorLine = result.runtimeErrorLine;
    r.delays = terminal.delays();
    r.restored = terminal.restored();
    return r;
}

ScriptedSession::ScriptedSession(PortIo& port, Clock& clock, uint8_t expanderAddress)
    : session_(port, expanderAddress), time_(port, clock, nullptr), current_(session_) {
    session_.setTime(&time_);
    session_.setClock(&clock);
}

Clock& StoppedClock() {
    static HandClock clock;
    return clock;
}

Clock& RealClock() {
    static MonotonicClock clock;
    return clock;
}

std::string Dump(const ScreenModel& screen) {
    std::string s;
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
        std::string row = screen.rowText(r);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        s += (r < 10 ? " " : "") + std::to_string(r) + "|" + row + "\n";
    }
    s += "cursor " + std::to_string(screen.col) + "," + std::to_string(screen.row) +
         (screen.cursorVisible() ? " shown" : " hidden") + "\n";
    return s;
}

std::string Row(const RunResult& r, int row) {
    std::string s = r.screen.rowText(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string TextAt(const ScreenModel& screen, int col, int row, size_t length) {
    return screen.rowText(row).substr(static_cast<size_t>(col - 1), length);
}

}  // namespace platform
