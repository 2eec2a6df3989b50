// SPDX-License-Identifier: MIT
// Figures of the Python module: the time of one read of the expander from
// Python (Fixture.read and SMBus.read_byte, one process, one open bus)
// against the same read through the bus service in C++ and one `pcfbus
// read` process per read, on the simulated fixture and on the emulated
// serial device (with a USB adapter's round trip added to every ioctl);
// and the time a process takes to import pcfbench against smbus2. Run by hand:
//   umockdev-wrapper build/python_bench     (without the wrapper: the simulated fixture only)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "base/clock.h"
#include "sim/sim_fixture.h"
#include "tools/pcfbus/pcfbus.h"
#include "tests/umockdev/emulated_tty.h"

namespace {

// Times n reads in one Python process; prints microseconds per read of each kind.
constexpr const char* kPythonReads = R"(
import sys, time, pcfbench
where, n = sys.argv[1], int(sys.argv[2])
options = {"simulate": True} if where == "simulated" else {"device": where}
def per_read(read):
    read()
    start = time.perf_counter()
    for _ in range(n):
        read()
    return (time.perf_counter() - start) / n * 1e6
with pcfbench.Fixture(**options) as fixture:
    fixture_us = per_read(fixture.read)
with pcfbench.SMBus(**options) as bus:
    smbus_us = per_read(lambda: bus.read_byte(0x20))
print(f"{fixture_us:.1f} {smbus_us:.1f}")
)";

// Runs argv to its end with standard output into out; the exit status.
int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int pipefd[2];
    if (out != nullptr && ::pipe(pipefd) != 0) return -1;
    std::fflush(nullptr);  // nothing of ours is left in a buffer the child copies
    const pid_t child = ::fork();
    if (child == 0) {
        const int to = out != nullptr ? pipefd[1] : ::open("/dev/null", O_WRONLY);
        if (to < 0 || ::dup2(to, STDOUT_FILENO) < 0) ::_exit(127);
        if (out != nullptr) ::close(pipefd[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (out != nullptr) {
        ::close(pipefd[1]);
        char buffer[256];
        for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;) out->append(buffer, static_cast<size_t>(n));
        ::close(pipefd[0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Microseconds per `pcfbus read` process.
double PcfbusUs(const std::string& where, int runs) {
    const std::string option = where == "simulated" ? "--simulate" : "--device=" + where;
    const uint64_t start = platform::MonotonicNanos();
    for (int i = 0; i < runs; ++i) {
        if (const int code = Run({PCFBUS_PATH, option, "read"}); code != 0)
            std::printf("  (pcfbus ended with status %d)\n", code);
    }
    return static_cast<double>(platform::MonotonicNanos() - start) / runs / 1000.0;
}

// Microseconds per read through the bus service, as the Python module's call makes it.
double ServiceUs(const std::string& where, int reads) {
    const std::string option = where == "simulated" ? "--simulate" : "--device=" + where;
    const auto parsed = app::ParseOptions(kPcfbusInfo, {option});
    app::BusService bus(kPcfbusInfo, *parsed.options);
    bus.open();
    auto read = [&] { bus.call([&] { static_cast<void>(bus.read()); }); };
    read();
    const uint64_t start = platform::MonotonicNanos();
    for (int i = 0; i < reads; ++i) read();
    return static_cast<double>(platform::MonotonicNanos() - start) / reads / 1000.0;
}

// Milliseconds a process takes to start and import module, the best of runs.
double ImportMs(const std::string& module, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const uint64_t start = platform::MonotonicNanos();
        if (Run({PYTHON_PATH, "-c", "import " + module}) != 0) return -1;
        best = std::min(best, static_cast<double>(platform::MonotonicNanos() - start) / 1e6);
    }
    return best;
}

void Figures(const std::string& label, const std::string& where, int reads, int processes) {
    std::string out;
    const int code = Run({PYTHON_PATH, "-c", kPythonReads, where, std::to_string(reads)}, &out);
    double fixtureUs = 0, smbusUs = 0;
    if (code != 0 || std::sscanf(out.c_str(), "%lf %lf", &fixtureUs, &smbusUs) != 2) {
        std::printf("%s: the Python run ended with status %d: %s\n", label.c_str(), code, out.c_str());
        return;
    }
    std::printf("%-34s Fixture.read %9.1f us  SMBus.read_byte %9.1f us  C++ service %9.1f us  "
                "pcfbus read process %9.1f us\n",
                label.c_str(), fixtureUs, smbusUs, ServiceUs(where, reads), PcfbusUs(where, processes));
}

}  // namespace

int main() {
    ::setenv("PYTHONPATH", PYTHON_PACKAGE_DIR, 1);
    const double smbus2 = ImportMs("smbus2", 30), pcfbench = ImportMs("pcfbench", 30);
    std::printf("python3 -c 'import MODULE', best of 30: smbus2 %.1f ms, pcfbench %.1f ms (%.2fx)\n", smbus2, pcfbench,
                pcfbench / smbus2);
    Figures("simulated fixture:", "simulated", 20000, 200);
    if (auto why = tty_test::SkipReason()) {
        std::printf("(the emulated device needs umockdev-wrapper: %s)\n", why->c_str());
        return 0;
    }
    tty_test::EmulatedTty tty;
    platform::SimFixture sim;
    tty.driveFixture(sim, 0x3F8);
    for (const unsigned delayUs : {0u, 125u}) {
        tty.setCallDelayUs(delayUs);
        Figures("emulated device, +" + std::to_string(delayUs) + " us/ioctl:", tty.path(), 200, 40);
    }
    return 0;
}
