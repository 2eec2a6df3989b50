// SPDX-License-Identifier: MIT
// Figures of the FTDI backend against the tty backend, side by side in one
// run, each on its emulated device with the same fixture behind it (a
// PCF8574 and a 24C02) and the same cost added to every call: an ioctl on
// the tty, a USB transfer on the FTDI adapter. Each operation runs through
// the bus service, as pcfbus and Python run it, with the idle check before
// every START:
//   write, read     the expander, the mean of 20 of each
//   EEPROM read     a 24C02's 256 bytes in one transfer
//   EEPROM write    its 256 bytes in 32 page writes, each write cycle polled
//   scan all        every address 0x08..0x77
// Run by hand: umockdev-wrapper build/ftdi_bench
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "app/options.h"
#include "app/tool_info.h"
#include "base/clock.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_fixture.h"
#include "tests/ftdi/emulated_ftdi.h"
#include "support/real_time_chip.h"
#include "tests/umockdev/emulated_tty.h"

namespace {

const app::ToolInfo kTool{"ftdi_bench", "", false, true};
constexpr unsigned kDelaysUs[] = {0, 125, 1000};
constexpr int kRounds = 20;
constexpr uint8_t kEeprom = 0x50;

using platform::RealTimeChip;

struct Figure {
    double ms = 0;     // per operation
    double calls = 0;  // ioctls or USB transfers per operation
    double bytes = 0;  // bit-bang bytes per operation (FTDI)
};

struct Row {
    Figure write, read, eepromRead, eepromWrite, scan;
    bool right = true;  // every result as expected
};

// What went to the device so far: calls and bit-bang bytes.
using Counter = std::function<std::pair<size_t, size_t>()>;

// Runs op rounds times on bus.
Figure Time(app::BusService& bus, int rounds, const Counter& calls, const std::function<void()>& op) {
    const auto before = calls();
    const uint64_t t0 = platform::MonotonicNanos();
    for (int i = 0; i < rounds; ++i) bus.call(op);
    const auto after = calls();
    return {static_cast<double>(platform::MonotonicNanos() - t0) / 1e6 / rounds,
            static_cast<double>(after.first - before.first) / rounds,
            static_cast<double>(after.second - before.second) / rounds};
}

Row Measure(const app::Options& options, const Counter& calls) {
    app::BusService bus(kTool, options);
    bus.open();
    Row row;
    auto check = [&](bool good) { row.right = row.right && good; };
    uint8_t value = 0;
    row.write = Time(bus, kRounds, calls, [&] { check(bus.write(value += 0x25)); });
    row.read = Time(bus, kRounds, calls, [&] { check(bus.read() == value); });
    std::vector<uint8_t> pattern(platform::SimEeprom::kSize);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    row.eepromWrite = Time(bus, 1, calls, [&] {
        for (size_t page = 0; page < pattern.size(); page += platform::SimEeprom::kPageSize) {
            std::vector<BusMessage> write{{.address = kEeprom, .data = {static_cast<uint8_t>(page)}}};
            write[0].data.insert(write[0].data.end(), pattern.begin() + static_cast<long>(page),
                                 pattern.begin() + static_cast<long>(page + platform::SimEeprom::kPageSize));
            check(bus.transfer(write).ok());
            for (;;) {
                std::vector<BusMessage> poll{{.address = kEeprom, .data = {}}};
                if (bus.transfer(poll).ok()) break;
            }
        }
    });
    row.eepromRead = Time(bus, 1, calls, [&] {
        std::vector<BusMessage> read{{.address = kEeprom, .data = {0x00}},
                                     {.read = true, .address = kEeprom, .data = std::vector<uint8_t>(256)}};
        check(bus.transfer(read).ok() && read[1].data == pattern);
    });
    row.scan = Time(bus, 1, calls, [&] {
        check(bus.scan(app::kScanAll) == std::vector<uint8_t>{0x20, kEeprom});
    });
    bus.close();
    return row;
}

std::string Duration(double ms) {
    char text[32];
    if (ms >= 1000) std::snprintf(text, sizeof text, "%7.2f s ", ms / 1000);
    else std::snprintf(text, sizeof text, "%7.2f ms", ms);
    return text;
}

// Each delay's figures, and the time it added over the delay of 0 (the
// emulated devices' own cost, which a real adapter does not have).
void PrintRows(const char* what, const Row (&tty)[3], const Row (&ftdi)[3], Figure Row::*figure) {
    for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
        const Figure t = tty[d].*figure, f = ftdi[d].*figure;
        const double tAdded = t.ms - (tty[0].*figure).ms, fAdded = f.ms - (ftdi[0].*figure).ms;
        std::printf("  %-12s %5u us  %7.0f %s %s   %6.1f %7.0f %s %s  %6.1fx\n", d == 0 ? what : "", kDelaysUs[d],
                    t.calls, Duration(t.ms).c_str(), d == 0 ? "          " : Duration(tAdded).c_str(), f.calls,
                    f.bytes, Duration(f.ms).c_str(), d == 0 ? "          " : Duration(fAdded).c_str(), t.ms / f.ms);
    }
}

}  // namespace

int main() {
    if (auto why = tty_test::SkipReason()) {
        std::fprintf(stderr, "ftdi_bench: %s\n", why->c_str());
        return 1;
    }
    Row tty[3], ftdi[3];
    {
        tty_test::EmulatedTty device;
        app::Options options;
        options.device = device.path();
        for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
            platform::SimFixture sim;
            platform::SimEeprom eeprom(kEeprom);
            RealTimeChip realTime(eeprom);
            sim.attach(realTime);
            device.driveFixture(sim, 0x3F8);
            device.setCallDelayUs(kDelaysUs[d]);
            tty[d] = Measure(options, [&] { return std::pair<size_t, size_t>(device.calls().size(), 0); });
        }
    }
    uint64_t shortestNs = UINT64_MAX, periodNs = 0;
    {
        ftdi_test::UsbTestbed testbed;
        app::Options options;
        options.backend = app::Backend::Ftdi;
        for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
            ftdi_test::EmulatedFtdi adapter(testbed.get(), {.serial = "BENCH" + std::to_string(d),
                                                            .address = static_cast<int>(2 + d),
                                                            .ttyNumber = static_cast<int>(d)});
            platform::SimEeprom eeprom(kEeprom);
            adapter.attach(eeprom);
            adapter.setTransferDelayUs(kDelaysUs[d]);
            options.ftdi = adapter.serial();
            ftdi[d] = Measure(options, [&] {
                const auto n = adapter.counts();
                return std::pair<size_t, size_t>(n.bulkOut + n.bulkIn + n.control, n.bytesOut);
            });
            const auto phases = adapter.phases();
            for (size_t i = 1; i < phases.size(); ++i)
                if (phases[i].pins != phases[i - 1].pins) shortestNs = std::min(shortestNs, phases[i].ns - phases[i - 1].ns);
            periodNs = adapter.bytePeriodNs();
        }
    }
    std::printf("per operation, through the bus service (the idle check before every START), with a cost added to\n"
                "every ioctl of the tty backend and to every USB transfer of the FTDI backend; \"added\": over the\n"
                "same operation at 0 us, the emulated device's own cost, which a real adapter does not have\n\n");
    std::printf("  %-12s %8s  %-30s   %-37s  %s\n", "", "", "tty backend", "FTDI backend", "");
    std::printf("  %-12s %8s  %7s %-10s %-10s   %6s %7s %-10s %-10s  %s\n", "operation", "per call", "ioctls", "time",
                "added", "USB", "bytes", "time", "added", "tty/FTDI");
    PrintRows("write", tty, ftdi, &Row::write);
    PrintRows("read", tty, ftdi, &Row::read);
    PrintRows("EEPROM read", tty, ftdi, &Row::eepromRead);
    PrintRows("EEPROM write", tty, ftdi, &Row::eepromWrite);
    PrintRows("scan all", tty, ftdi, &Row::scan);
    bool right = true;
    for (size_t d = 0; d < std::size(kDelaysUs); ++d) right = right && tty[d].right && ftdi[d].right;
    std::printf("\n  results %s\n", right ? "all as expected" : "NOT all as expected");
    std::printf("  FTDI bit-bang byte %.1f us; shortest line state on the adapter's byte clock %.1f us\n",
                static_cast<double>(periodNs) / 1000.0, static_cast<double>(shortestNs) / 1000.0);
    return right ? 0 : 1;
}
