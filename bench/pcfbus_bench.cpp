// SPDX-License-Identifier: MIT
// Figures of pcfbus: the time of a write + read pair on the simulated
// fixture and on the emulated serial device (with a USB adapter's round trip
// added to every ioctl); what check reports there; the time per command in
// one session (serve) against one process per command; and what the idle
// check before each START costs a transaction. Run by hand:
//   umockdev-wrapper build/pcfbus_bench     (without the wrapper: the simulated fixture only)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/bus_session.h"
#include "app/script_time.h"
#include "lib/bus.h"
#include "lib/bus_check.h"
#include "lib/port.h"
#include "platform/clock.h"
#include "platform/serial/sim_fixture.h"
#include "tests/umockdev/emulated_tty.h"
#include "tools/pcfbus/pcfbus.h"

extern char** environ;

namespace {

// One pcfbus run of the given commands on a fresh stack; the output.
std::string Run(const app::Options& base, const std::vector<std::string>& commands, int& code) {
    app::Options options = base;
    options.operands = commands;
    app::BusSession bus(options);
    app::ScriptTime time(bus.stack().port(), bus.stack().clockUs(), nullptr, bus.fixture());
    bus.session().setTime(&time);
    SessionScope current(bus.session());
    std::ostringstream out, err;
    code = RunPcfbus(options, PcfbusIo{out, err, -1, -1});
    return out.str() + err.str();
}

// Microseconds per write + read pair, from one run of pairs of them.
double PairUs(const app::Options& options, int pairs) {
    std::vector<std::string> commands;
    for (int i = 0; i < pairs; ++i) commands.insert(commands.end(), {"write", std::to_string(i & 0xFF), "read"});
    int code = 0;
    const uint64_t t0 = platform::MonotonicNanos();
    Run(options, commands, code);
    const uint64_t ns = platform::MonotonicNanos() - t0;
    if (code != 0) std::printf("  (the run ended with status %d)\n", code);
    return static_cast<double>(ns) / pairs / 1000.0;
}

// The built pcfbus with args, its standard input and output on pipes (-1 each when not wanted).
pid_t Spawn(const std::vector<std::string>& args, int* toChild, int* fromChild) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toChild && pipe2(in, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (fromChild && pipe2(out, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!fromChild) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all{PCFBUS_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, PCFBUS_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (toChild) {
        close(in[0]);
        *toChild = in[1];
    }
    if (fromChild) {
        close(out[1]);
        *fromChild = out[0];
    }
    return pid;
}

// Milliseconds per read: one process per read, then one session answering them one by one.
void SessionAgainstProcesses(const std::string& what, const std::vector<std::string>& port, int rounds) {
    std::vector<std::string> once = port;
    once.push_back("read");
    uint64_t t0 = platform::MonotonicNanos();
    for (int i = 0; i < rounds; ++i) {
        int status = 0;
        waitpid(Spawn(once, nullptr, nullptr), &status, 0);
    }
    const double perProcess = static_cast<double>(platform::MonotonicNanos() - t0) / rounds / 1e6;

    std::vector<std::string> serve = port;
    serve.push_back("serve");
    int in = -1, out = -1;
    const pid_t pid = Spawn(serve, &in, &out);
    t0 = platform::MonotonicNanos();
    for (int i = 0; i < rounds; ++i) {
        if (write(in, "read\n", 5) != 5) break;
        for (char c = 0; c != '\n';)
            if (read(out, &c, 1) != 1) break;
    }
    const double perLine = static_cast<double>(platform::MonotonicNanos() - t0) / rounds / 1e6;
    close(in);
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("read, %-34s one process each %8.2f ms   one session %8.3f ms\n", what.c_str(), perProcess,
                perLine);
}

// Microseconds and ioctls per read on the session in progress, with and
// without the idle check before it, alternated so that drift hits both alike.
void IdleCheckCost(tty_test::EmulatedTty& tty, unsigned delayUs) {
    tty.setCallDelayUs(delayUs);
    const int rounds = delayUs >= 1000 ? 40 : 200;
    uint64_t ns[2] = {0, 0};
    size_t calls[2] = {0, 0};
    for (int i = 0; i < rounds; ++i) {
        for (const int check : {0, 1}) {
            tty.clearCalls();
            const uint64_t t0 = platform::MonotonicNanos();
            if (check) (void)BusNotIdle();
            ExpanderRead();
            ns[check] += platform::MonotonicNanos() - t0;
            calls[check] += tty.calls().size();
        }
    }
    const double without = static_cast<double>(ns[0]) / rounds / 1000.0;
    const double with = static_cast<double>(ns[1]) / rounds / 1000.0;
    std::printf("read, emulated device, +%4u us/ioctl: %3zu ioctls %8.0f us; with the idle check %3zu ioctls %8.0f us"
                " (%+.0f us, %+.1f%%)\n",
                delayUs, calls[0] / rounds, without, calls[1] / rounds, with, with - without,
                (with - without) / without * 100.0);
}

}  // namespace

int main() {
    app::Options simulated;
    simulated.backend = app::Backend::Simulate;
    std::printf("write + read pair, simulated fixture:            %10.2f us\n", PairUs(simulated, 20000));
    SessionAgainstProcesses("simulated fixture:", {"--simulate"}, 200);

    if (auto why = tty_test::SkipReason()) {
        std::printf("(the emulated device needs umockdev-wrapper: %s)\n", why->c_str());
        return 0;
    }
    tty_test::EmulatedTty tty;
    platform::SimFixture sim;
    tty.driveFixture(sim, 0x3F8);
    app::Options emulated;
    emulated.device = tty.path();
    for (const unsigned delayUs : {0u, 125u, 1000u}) {
        tty.setCallDelayUs(delayUs);
        std::printf("write + read pair, emulated device, +%4u us/ioctl: %10.0f us\n", delayUs,
                    PairUs(emulated, delayUs >= 1000 ? 10 : 40));
    }
    for (const unsigned delayUs : {0u, 125u, 1000u}) {
        tty.setCallDelayUs(delayUs);
        int code = 0;
        std::printf("\ncheck on the emulated device, +%u us per ioctl:\n%s", delayUs,
                    Run(emulated, {"check"}, code).c_str());
    }

    std::printf("\n");
    for (const unsigned delayUs : {0u, 125u, 1000u}) {
        tty.setCallDelayUs(delayUs);
        SessionAgainstProcesses("emulated device, +" + std::to_string(delayUs) + " us/ioctl:",
                                {"--device=" + tty.path()}, delayUs >= 1000 ? 20 : 100);
    }

    std::printf("\n");
    {
        app::BusSession bus(emulated);
        app::ScriptTime time(bus.stack().port(), bus.stack().clockUs(), nullptr, nullptr);
        bus.session().setTime(&time);
        SessionScope current(bus.session());
        UsePort(1);
        BusIdle();
        for (const unsigned delayUs : {0u, 125u, 1000u}) IdleCheckCost(tty, delayUs);
    }
    return 0;
}
