// SPDX-License-Identifier: MIT
// Soak run of pcfctl in-process on the simulated fixture, configured as the
// tools configure it: many passes, each read-back checked against what the
// expander must give, with the resident memory sampled along the way (it
// must stay flat) and the time per pass. Run by hand:
//   pcfctl_soak [passes]        (default 100000)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/globals.h"
#include "base/clock.h"
#include "platform/console/terminal.h"

#include "app/run_session.h"
#include "sim/sim_fixture.h"
#include "tools/pcfctl/pcfctl.h"

namespace {

constexpr uint8_t kInputs = 0xA5;  // the outside world pulls P6, P4, P3 and P1 low

// kB of the process from /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(want, 0) == 0) return std::strtol(line.c_str() + want.size(), nullptr, 10);
    return -1;
}

uint8_t ValueOf(long pass) { return static_cast<uint8_t>(pass % 255 + 1); }  // never 0: 0 ends the tool

// Types COM1, then one value a pass and finally 0; at the start of each new
// line it checks the row above the prompt for the previous pass's read-back.
class SoakTerminal final : public platform::Terminal {
public:
    explicit SoakTerminal(long passes) : passes_(passes) {}

    void present(const platform::ScreenModel& screen) override { screen_ = &screen; }
    void delay(int, platform::KeyEvents&) override {}
    void restore() override {}

    void pump(int timeoutMs, platform::KeyEvents& events) override {
        if (timeoutMs >= 0) return;
        if (!started_) {
            started_ = true;
            events.key(platform::KeyCode::Char('1'));
            return;
        }
        if (pending_.empty()) nextLine();
        events.key(platform::KeyCode::Char(static_cast<uint8_t>(pending_.front())));
        pending_.erase(pending_.begin());
    }

    long mismatches = 0;
    std::string firstMismatch;
    double slowestPassUs = 0;
    std::vector<std::pair<long, long>> rssKb;  // (pass, kB)

private:
    void nextLine() {
        const uint64_t now = platform::MonotonicNanos();
        if (pass_ > 0) {
            checkReadBack();
            const double us = static_cast<double>(now - passStart_) / 1000.0;
            if (us > slowestPassUs) slowestPassUs = us;
        }
        passStart_ = now;
        if (pass_ % (passes_ / 10 > 0 ? passes_ / 10 : 1) == 0) rssKb.emplace_back(pass_, StatusKb("VmRSS"));
        pending_ = pass_ < passes_ ? std::to_string(ValueOf(pass_)) + "\r" : "0\r";
        ++pass_;
    }

    void checkReadBack() {
        const std::string want = "vstup = " + std::to_string(ValueOf(pass_ - 1) & kInputs);
        std::string got = screen_ ? screen_->rowText(screen_->row - 1) : "";
        while (!got.empty() && got.back() == ' ') got.pop_back();
        if (got == want) return;
        if (mismatches++ == 0) firstMismatch = "pass " + std::to_string(pass_ - 1) + ": '" + got + "', wanted '" + want + "'";
    }

    const long passes_;
    long pass_ = 0;
    bool started_ = false;
    std::string pending_;
    uint64_t passStart_ = 0;
    const platform::ScreenModel* screen_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const long passes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    if (passes < 1) {
        std::fprintf(stderr, "usage: pcfctl_soak [passes]\n");
        return 2;
    }
    platform::SimFixture::Config config;
    config.inputs = kInputs;
    platform::SimFixture sim(config);
    SoakTerminal terminal(passes);
    Session session(sim);
    const uint64_t start = platform::MonotonicNanos();
    const app::SessionResult r = app::RunSession(terminal, session, PcfctlMain);
    const double totalS = static_cast<double>(platform::MonotonicNanos() - start) / 1e9;

    std::printf("passes            %ld\n", passes);
    std::printf("time per pass     %.2f us (slowest %.0f us, %.2f s in all)\n", totalS * 1e6 / static_cast<double>(passes),
                terminal.slowestPassUs, totalS);
    std::printf("resident memory  ");
    for (const auto& [pass, kb] : terminal.rssKb) std::printf(" %ld:%ldkB", pass, kb);
    std::printf("\npeak RSS          %ld kB\n", StatusKb("VmHWM"));
    std::printf("read-backs wrong  %ld%s%s\n", terminal.mismatches, terminal.mismatches ? ", first " : "",
                terminal.firstMismatch.c_str());
    if (r.exitCode != 0 || !r.failure.empty()) {
        std::printf("session ended with %d %s\n", r.exitCode, r.failure.c_str());
        return 1;
    }
    return terminal.mismatches == 0 ? 0 : 1;
}
