// SPDX-License-Identifier: MIT
// Figures of combined transfers: a 24C02's 256 bytes written (32 page
// writes, each followed by acknowledge polling through its write cycle)
// and read back (one transfer), on the simulated fixture and on the
// emulated serial device with a USB adapter's round trip added to every
// ioctl. Run by hand:
//   umockdev-wrapper build/eeprom_bench     (without the wrapper: the simulated fixture only)
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/bus_session.h"
#include "app/script_time.h"
#include "lib/bus.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "base/clock.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_fixture.h"
#include "tests/umockdev/emulated_tty.h"

namespace {

constexpr uint8_t kEeprom = 0x50;

struct Figures {
    double writeMs = 0;   // 32 page writes with their polling
    double readMs = 0;    // one transfer: the word address, then 256 bytes
    int polls = 0;        // address-only probes the chip did not answer
    uint64_t writeBusUs = 0, readBusUs = 0;  // the same on the fixture's clock
    size_t writeIoctls = 0, readIoctls = 0;  // on the emulated device
    bool readBack = false;  // what was read is what was written
};

double MsSince(uint64_t ns) { return static_cast<double>(platform::MonotonicNanos() - ns) / 1e6; }

// The EEPROM at kEeprom on bus, whose fixture is sim. beforePoll runs
// before each probe of the write cycle; ioctls counts the device's calls so far.
Figures Measure(app::BusSession& bus, platform::SimFixture& sim, const std::function<void()>& beforePoll,
                const std::function<size_t()>& ioctls = [] { return size_t{0}; }) {
    app::ScriptTime time(bus.stack().port(), bus.stack().clock(), nullptr);
    bus.session().setTime(&time);
    SessionScope current(bus.session());
    UsePort(1);
    BusIdle();
    Figures f;
    std::vector<uint8_t> written(platform::SimEeprom::kSize);
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i * 7 + 3);

    size_t calls0 = ioctls();
    uint64_t t0 = platform::MonotonicNanos(), bus0 = sim.nowUs();
    for (size_t page = 0; page < written.size(); page += platform::SimEeprom::kPageSize) {
        std::vector<BusMessage> write{{false, kEeprom, {static_cast<uint8_t>(page)}}};
        write[0].data.insert(write[0].data.end(), written.begin() + static_cast<long>(page),
                             written.begin() + static_cast<long>(page + platform::SimEeprom::kPageSize));
        if (!Transfer(write).ok()) std::printf("  (a page write was not acknowledged)\n");
        for (;;) {
            beforePoll();
            std::vector<BusMessage> probe{{false, kEeprom, {}}};
            if (Transfer(probe).ok()) break;
            ++f.polls;
        }
    }
    f.writeMs = MsSince(t0);
    f.writeBusUs = sim.nowUs() - bus0;
    f.writeIoctls = ioctls() - calls0;

    calls0 = ioctls();
    t0 = platform::MonotonicNanos(), bus0 = sim.nowUs();
    std::vector<BusMessage> read{{false, kEeprom, {0x00}}, {true, kEeprom, std::vector<uint8_t>(written.size())}};
    const bool ok = Transfer(read).ok();
    f.readMs = MsSince(t0);
    f.readBusUs = sim.nowUs() - bus0;
    f.readIoctls = ioctls() - calls0;
    f.readBack = ok && read[1].data == written;
    bus.session().setTime(nullptr);
    return f;
}

void Print(const char* where, const Figures& f, bool emulated) {
    std::printf("%s\n", where);
    std::printf("  write 256 bytes: %8.1f ms, %3d polls not answered", f.writeMs, f.polls);
    if (emulated) std::printf(", %6zu ioctls", f.writeIoctls);
    else std::printf(", %6.1f ms on the fixture's clock", static_cast<double>(f.writeBusUs) / 1000.0);
    std::printf("\n  read 256 bytes:  %8.1f ms%24s", f.readMs, "");
    if (emulated) std::printf(", %6zu ioctls", f.readIoctls);
    else std::printf(", %6.1f ms on the fixture's clock", static_cast<double>(f.readBusUs) / 1000.0);
    std::printf("\n  read back %s\n", f.readBack ? "as written" : "DIFFERENT from what was written");
}

}  // namespace

int main() {
    app::Options simulated;
    simulated.backend = app::Backend::Simulate;
    simulated.simEeprom = kEeprom;
    {
        app::BusSession bus(simulated);
        // The write cycle runs on the fixture's clock: 5 us per register access.
        Print("simulated fixture (the CPU's time; the fixture's clock counts 5 us per register access)",
              Measure(bus, *bus.fixture(), [] {}), false);
    }

    if (auto why = tty_test::SkipReason()) {
        std::printf("(the emulated device needs umockdev-wrapper: %s)\n", why->c_str());
        return 0;
    }
    tty_test::EmulatedTty tty;
    app::Options emulated;
    emulated.device = tty.path();
    // At +0 us the figures are the emulated device's own cost, which a real
    // adapter does not have; the difference to +125 us is what the adapter adds.
    for (const unsigned delayUs : {0u, 125u}) {
        platform::SimFixture sim;
        platform::SimEeprom eeprom(kEeprom);
        sim.attach(eeprom);
        tty.driveFixture(sim, 0x3F8);
        tty.setCallDelayUs(delayUs);
        app::BusSession bus(emulated);
        // The chip's write cycle takes 5 ms of real time, as on the bench:
        // before each probe the fixture's clock is brought up to the real one.
        const uint64_t realStart = platform::MonotonicNanos(), simStart = sim.nowUs();
        auto keepUp = [&] {
            const uint64_t real = simStart + (platform::MonotonicNanos() - realStart) / 1000u;
            if (real > sim.nowUs()) sim.waitUs(real - sim.nowUs());
        };
        char where[96];
        std::snprintf(where, sizeof where, "emulated device, +%u us per ioctl (real time)", delayUs);
        tty.clearCalls();
        Print(where, Measure(bus, sim, keepUp, [&] { return tty.calls().size(); }), true);
    }
    return 0;
}
