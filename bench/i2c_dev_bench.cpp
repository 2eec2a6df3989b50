// SPDX-License-Identifier: MIT
// Figures of pcfbus i2c-dev, in the virtual PC of the vm tests (QEMU without
// acceleration, so every figure is the guest's): the time of the same bus
// work through the node (Debian's I2C tools, a process each, and smbus2 in
// one process), through a pcfbus process and through pcfbench in one
// process, on the simulated fixture and on the guest's COM1 wired to the
// simulated expander through an emulated tty. The guest's part is
// bench/i2c_dev_guest.py. Run by hand, once ctest -L vm has prepared the image:
//   umockdev-wrapper build/i2c_dev_bench
// GCC 12 warns of maybe-uninitialized members deep inside libstdc++'s
// std::regex when built with the sanitizers: a false report in the library,
// not in this file, which the patterns of the cases need.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/serial/uart.h"
#include "sim/sim_fixture.h"
#include "tests/umockdev/emulated_tty.h"
#include "tests/vm/guest.h"

namespace {

const char* const kFrontEnds[] = {"i2c-tools", "smbus2", "pcfbus", "pcfbench"};

// One boot: the figures of the guest's script on the port its options name, by work and front end.
std::map<std::string, std::map<std::string, std::string>> Figures(const std::vector<std::string>& port,
                                                                  const std::string& script) {
    tty_test::EmulatedTty tty;
    platform::SimFixture model(platform::SimFixture::Config{0xF0, true});
    tty.driveFixture(model, platform::kComBases[0]);
    std::vector<std::string> init = {"script", "python3", "/bench.py"};
    init.insert(init.end(), port.begin(), port.end());
    const vm_test::GuestRun run = vm_test::RunGuest(VM_DIR, tty.path(), init, {}, {{"/bench.py", script}});
    if (!run.reported || run.status != 0)
        std::fprintf(stderr, "the guest's figures failed (status %d):\n%s\n%s\n", run.status, run.err.c_str(),
                     run.console.c_str());
    std::map<std::string, std::map<std::string, std::string>> figures;
    static const std::regex kFigure("figure (\\S+) (\\S+) (\\S+)");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), kFigure), end; it != end; ++it)
        figures[(*it)[1]][(*it)[2]] = (*it)[3];
    return figures;
}

}  // namespace

int main() {
    if (auto why = tty_test::SkipReason()) {
        std::printf("%s\n", why->c_str());
        return 1;
    }
    if (auto why = vm_test::SkipReason(VM_DIR)) {
        std::printf("%s\n", why->c_str());
        return 1;
    }
    std::ifstream file(GUEST_SCRIPT);
    std::stringstream script;
    script << file.rdbuf();
    const std::pair<const char*, std::vector<std::string>> ports[] = {
        {"simulated fixture", {"--simulate", "--sim-eeprom=0x50"}},
        {"COM1, emulated tty", {"--port=1"}},
    };
    for (const auto& [name, port] : ports) {
        const auto figures = Figures(port, script.str());
        std::printf("\n%s: ms per call (i2c-tools and pcfbus: a process each)\n%-16s", name, "work");
        for (const char* f : kFrontEnds) std::printf(" %10s", f);
        std::printf("\n");
        for (const auto& [work, byFrontEnd] : figures) {
            std::printf("%-16s", work.c_str());
            for (const char* f : kFrontEnds) {
                const auto it = byFrontEnd.find(f);
                std::printf(" %10s", it != byFrontEnd.end() ? it->second.c_str() : "-");
            }
            std::printf("\n");
        }
    }
    return 0;
}
