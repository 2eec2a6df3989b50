// SPDX-License-Identifier: MIT
// A screen tool's session on the terminal: every way out ends in a restored
// terminal and an exit code.
#include "app/run_session.h"

#include "app/failure.h"
#include "base/clock.h"
#include "platform/console/console.h"
#include "base/program_end.h"
#include "platform/serial/port_io.h"

namespace app {

namespace {
constexpr int kExitFailure = 1;

// The user's terminal, with the port told before every wait that the tool
// is about to wait, so the trace on disk is up to date while it does. The
// port's clock (when the session has one) is told the tool is away for the
// wait: the simulated fixture's time passes with the operator's keys and
// the tool's delays, as a real fixture's does.
class IdleTellingTerminal final : public platform::Terminal {
public:
    IdleTellingTerminal(platform::Terminal& terminal, platform::PortIo& port, platform::Clock* clock)
        : terminal_(terminal), port_(port), clock_(clock) {}
    void present(const platform::ScreenModel& screen) override { terminal_.present(screen); }
    void pump(int timeoutMs, platform::KeyEvents& events) override {
        if (timeoutMs < 0) {
            port_.idle();
            Away away(clock_);
            terminal_.pump(timeoutMs, events);
            return;
        }
        terminal_.pump(timeoutMs, events);
    }
    void delay(int ms, platform::KeyEvents& events) override {
        port_.idle();
        Away away(clock_);
        terminal_.delay(ms, events);
    }
    bool takeInterrupt() override { return terminal_.takeInterrupt(); }
    void restore() override { terminal_.restore(); }
    void writeAfterRestore(std::string_view text) override { terminal_.writeAfterRestore(text); }

private:
    struct Away {
        explicit Away(platform::Clock* clock) : clock_(clock) {
            if (clock_ != nullptr) clock_->away();
        }
        ~Away() {
            if (clock_ != nullptr) clock_->back();
        }
        Away(const Away&) = delete;
        Away& operator=(const Away&) = delete;
        platform::Clock* clock_;
    };

    platform::Terminal& terminal_;
    platform::PortIo& port_;
    platform::Clock* clock_;
};
}  // namespace

SessionResult RunSession(platform::Terminal& terminal, Session& session, const std::function<void()>& flow) {
    SessionResult r;
    IdleTellingTerminal telling(terminal, session.port(), session.hasClock() ? &session.clock() : nullptr);
    platform::Console console(telling);
    session.setConsole(&console);
    {
        SessionScope current(session);
        try {
            flow();
            console.endProgram(0);
        } catch (const platform::ProgramEnd& end) {
            r.exitCode = end.exitCode;
            r.runtimeErrorLine = end.runtimeErrorLine;
        } catch (...) {
            r.exitCode = kExitFailure;
            r.failure = Describe(std::current_exception());
        }
        try {
            console.present();  // what the write buffer still held
        } catch (...) {
        }
    }
    session.setConsole(nullptr);
    r.screen = console.screen();
    try {
        terminal.restore();
        // The console wrote the ^C on the tool's screen, which is gone now.
        if (r.exitCode == platform::kExitCtrlBreak) terminal.writeAfterRestore("^C\r\n");
    } catch (...) {
        if (r.failure.empty()) r.failure = Describe(std::current_exception());
        if (r.exitCode == 0) r.exitCode = kExitFailure;
    }
    return r;
}

}  // namespace app
