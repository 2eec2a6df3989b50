// SPDX-License-Identifier: MIT
// Bus timing figures: one expander write and one read, paced as on real
// hardware over a port that costs nothing, against two floors (the pacing's
// and the data sheet's); and how many transactions the simulated fixture
// runs per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "lib/bus.h"
#include "lib/port.h"
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "sim/sim_fixture.h"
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

// The least a write or a read can take, idle bus to idle bus: START hold,
// 18 clock periods (address and data byte, each with its acknowledge), the
// clock low before STOP, STOP setup and the bus free time: 40 phases.
//   paced: each phase at the 5 us the pacing keeps, so the bus stays at or
//     under 100 kHz: 40 x 5 = 200 us;
//   the data sheet's 100 kHz minimums: START hold 4.0, clock low 4.7 and
//     high 4.0, STOP setup 4.0, bus free 4.7: 4.0 + 18 x 8.7 + 4.7 + 4.0 + 4.7 = 174.0 us.
constexpr double kPacedFloorUs = 40 * 5.0;
constexpr double kDataSheetFloorUs = 4.0 + 18 * (4.7 + 4.0) + 4.7 + 4.0 + 4.7;

void Report(benchmark::State& state, uint64_t startUs) {
    const double us = static_cast<double>(platform::MonotonicMicros() - startUs) /
                      static_cast<double>(state.iterations());
    state.counters["us"] = us;
    state.counters["paced_floor_us"] = kPacedFloorUs;
    state.counters["x_paced_floor"] = us / kPacedFloorUs;
    state.counters["data_sheet_floor_us"] = kDataSheetFloorUs;
    state.counters["x_data_sheet_floor"] = us / kDataSheetFloorUs;
}

// Runs transaction on a paced zero-cost port from the idle bus.
template <class Transaction>
void Paced(benchmark::State& state, Transaction transaction) {
    FreePort port;
    platform::MonotonicClock clock;
    auto paced = platform::MakePacedPort(port, clock);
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
