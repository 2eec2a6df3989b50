// SPDX-License-Identifier: MIT
// Figures of the tty backend on the emulated serial device: how many ioctls
// an expander write and read cost, how long a transaction takes when every
// ioctl is a round trip of a USB adapter, and the shortest bus phase on the
// ioctls' arrival times. Run by hand under umockdev-wrapper:
//   umockdev-wrapper build/tty_bench
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "base/clock.h"
#include "lib/session.h"
#include "app/options.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "sim/sim_fixture.h"
#include "support/bus_timings.h"
#include "tests/umockdev/emulated_tty.h"

namespace {

using tty_test::EmulatedTty;

constexpr uint8_t kValues[] = {0x00, 0x55, 0xAA, 0xFF};

void IoctlsPerTransaction(EmulatedTty& tty) {
    std::printf("ioctls per transaction (TIOCMSET + TIOCMGET + break)\n");
    std::printf("  value   write   read\n");
    for (const uint8_t v : kValues) {
        tty.clearCalls();
        ExpanderWrite(v);
        const size_t write = tty.calls().size();
        tty.clearCalls();
        ExpanderRead();  // the pins read back v
        std::printf("  0x%02X    %5zu  %5zu\n", v, write, tty.calls().size());
    }
}

void TimePerTransaction(EmulatedTty& tty) {
    constexpr int kRounds = 20;
    std::printf("\ntime per transaction, mean of %d writes and %d reads of each value\n", kRounds, kRounds);
    std::printf("  (\"added\": over the emulated device's own cost, which a real adapter does not have)\n");
    std::printf("  delay per ioctl   write (us)   read (us)   per ioctl (us)   added: write   read (us)\n");
    double baseWrite = 0, baseRead = 0;
    for (const unsigned delayUs : {0u, 125u, 250u, 500u, 1000u}) {
        tty.setCallDelayUs(delayUs);
        tty.clearCalls();
        uint64_t writeNs = 0, readNs = 0;
        for (int i = 0; i < kRounds; ++i) {
            for (const uint8_t v : kValues) {
                const uint64_t t0 = platform::MonotonicNanos();
                ExpanderWrite(v);
                const uint64_t t1 = platform::MonotonicNanos();
                ExpanderRead();
                readNs += platform::MonotonicNanos() - t1;
                writeNs += t1 - t0;
            }
        }
        const double n = kRounds * 4.0;
        const double calls = static_cast<double>(tty.calls().size());
        const double write = static_cast<double>(writeNs) / n / 1000.0, read = static_cast<double>(readNs) / n / 1000.0;
        if (delayUs == 0) baseWrite = write, baseRead = read;
        std::printf("  %8u us       %9.0f    %9.0f    %9.1f        %9.0f  %9.0f\n", delayUs, write, read,
                    static_cast<double>(writeNs + readNs) / calls / 1000.0, write - baseWrite, read - baseRead);
    }
    tty.setCallDelayUs(0);
}

void ShortestPhases(EmulatedTty& tty) {
    tty.clearCalls();
    for (const uint8_t v : kValues) {
        ExpanderWrite(v);
        ExpanderRead();
    }
    std::printf("\nshortest bus timings on the ioctls' arrival times (minimum)\n");
    for (const auto& [name, ns] : platform::ShortestBusTimings(tty.lineAccesses()))
        std::printf("  %-34s %8.1f us  (%.2f us)\n", name.c_str(), static_cast<double>(ns) / 1000.0,
                    static_cast<double>(platform::kBusTimingMinimumNs.at(name)) / 1000.0);
}

}  // namespace

int main() {
    if (auto why = tty_test::SkipReason()) {
        std::fprintf(stderr, "tty_bench: %s\n", why->c_str());
        return 1;
    }
    EmulatedTty tty;
    platform::SimFixture sim;
    tty.driveFixture(sim, 0x3F8);
    app::Options options;
    options.device = tty.path();
    app::PortStack stack = app::BuildPortStack(options);  // the tty backend, paced
    Session session(stack.port());
    SessionScope current(session);
    PortBase = 0x3F8;
    BusIdle();

    IoctlsPerTransaction(tty);
    TimePerTransaction(tty);
    ShortestPhases(tty);
    return 0;
}
