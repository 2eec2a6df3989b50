// SPDX-License-Identifier: MIT
// Figures of pcfbus: the time of a write + read pair on the simulated
// fixture and on the emulated serial device (with a USB adapter's round trip
// added to every ioctl), and what check reports there. Run by hand:
//   umockdev-wrapper build/pcfbus_bench     (without the wrapper: the simulated fixture only)
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "app/bus_session.h"
#include "app/script_time.h"
#include "platform/serial/sim_fixture.h"
#include "tests/umockdev/emulated_tty.h"
#include "tools/pcfbus/pcfbus.h"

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
    code = RunPcfbus(options, out, err);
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

}  // namespace

int main() {
    app::Options simulated;
    simulated.backend = app::Backend::Simulate;
    std::printf("write + read pair, simulated fixture:            %10.2f us\n", PairUs(simulated, 20000));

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
    return 0;
}
