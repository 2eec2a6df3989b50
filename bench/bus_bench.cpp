// SPDX-License-Identifier: MIT
// Bus timing figures: one expander write and one read, paced as on real
// hardware over a port that costs nothing, against the 100 kHz floor; and
// how many transactions the simulated fixture runs per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "lib/bus.h"
#include "lib/port.h"
#include "platform/clock.h"
#include "platform/serial/backends.h"
#include "platform/serial/sim_fixture.h"
#include "lib/session.h"

namespace {

// What the fastest port would be: every access free, every byte acknowledged.
class FreePort final : public platform::PortIo {
public:
    void idle() override {}
    void close() override {}
    void out(uint16_t, uint8_t) override {}
    uint8_t in(uint16_t) override { return 0; }
};

// A write or a read at 100 kHz in standard mode: 18 clocks of 10 us, START
// hold 4 us, STOP setup 4 us, bus free 4.7 us.
constexpr double kFloorUs = 18 * 10.0 + 4.0 + 4.0 + 4.7;

void Report(benchmark::State& state, uint64_t startUs) {
    const double us = static_cast<double>(platform::MonotonicMicros() - startUs) /
                      static_cast<double>(state.iterations());
    state.counters["us"] = us;
    state.counters["floor_us"] = kFloorUs;
    state.counters["x_floor"] = us / kFloorUs;
}

// Runs transaction on a paced zero-cost port from the idle bus.
template <class Transaction>
void Paced(benchmark::State& state, Transaction transaction) {
    FreePort port;
    auto paced = platform::MakePacedPort(port);
    Session session(*paced);
    SessionScope current(session);
    PortBase = 0x3F8;
    BusIdle();
    const uint64_t start = platform::MonotonicMicros();
    for (auto _ : state) transaction();
    Report(state, start);
}

void PacedExpanderWrite(benchmark::State& state) {
    Paced(state, [] { ExpanderWrite(0x55); });
}
BENCHMARK(PacedExpanderWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PacedExpanderRead(benchmark::State& state) {
    Paced(state, [] { benchmark::DoNotOptimize(ExpanderRead()); });
}
BENCHMARK(PacedExpanderRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void SimulatedTransactions(benchmark::State& state) {
    auto fixture = std::make_unique<platform::SimFixture>();
    Session session(*fixture);
    SessionScope current(session);
    PortBase = 0x3F8;
    BusIdle();
    int64_t n = 0;
    for (auto _ : state) {
        ExpanderWrite(static_cast<uint8_t>(n));
        benchmark::DoNotOptimize(ExpanderRead());
        n += 2;
    }
    state.counters["transactions_per_s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(SimulatedTransactions);

}  // namespace

BENCHMARK_MAIN();
