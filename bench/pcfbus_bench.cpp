// SPDX-License-Identifier: MIT
// Figures of pcfbus: the time of a write + read pair on the simulated
// fixture and on the emulated serial device (with a USB adapter's round trip
// added to every ioctl); what check reports there; the time per command in
// one session (serve) against one process per command; and what the idle
// check before each START costs a transaction; a 24C02's 256 bytes written
// and read back with pcfbus transfer, as a script and as a session do it.
// Run by hand:
//   umockdev-wrapper build/pcfbus_bench     (without the wrapper: the simulated fixture only)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/bus_session.h"
#include "app/script_time.h"
#include "lib/bus.h"
#include "lib/bus_check.h"
#include "lib/port.h"
#include "base/clock.h"
#include "sim/sim_chip.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_fixture.h"
#include "support/real_time_chip.h"
#include "tests/umockdev/emulated_tty.h"
#include "tools/pcfbus/pcfbus.h"

extern char** environ;

namespace {

// One pcfbus run of the given commands on a fresh stack; the output.
std::string Run(const app::Options& base, const std::vector<std::string>& commands, int& code) {
    app::Options options = base;
    options.operands = commands;
    app::BusService bus(kPcfbusInfo, options);
    app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
    bus.session().setTime(&time);
    SessionScope current(bus.session());
    std::ostringstream out, err;
    code = RunPcfbus(bus, PcfbusIo{out, err, -1, -1});
    bus.session().setTime(nullptr);
    bus.close();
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


// What a lagging CTS costs to guard against: the measure when the port opens
// (with no --settle) and, in every transaction, the START's own CTS read and
// the idle bus it waits for after a transaction just before.
void LagGuardCost(app::BusSession& bus, tty_test::EmulatedTty& tty, unsigned delayUs) {
    tty.setCallDelayUs(delayUs);
    const int rounds = delayUs >= 1000 ? 10 : 50;
    uint64_t measureNs = 0, readNs = 0;
    size_t measureCalls = 0, readCalls = 0;
    for (int i = 0; i < rounds; ++i) {
        tty.clearCalls();
        uint64_t t0 = platform::MonotonicNanos();
        bus.stack().measureCtsLag(true);
        measureNs += platform::MonotonicNanos() - t0;
        measureCalls += tty.calls().size();
        tty.clearCalls();
        t0 = platform::MonotonicNanos();
        ExpanderRead();
        readNs += platform::MonotonicNanos() - t0;
        readCalls += tty.calls().size();
    }
    std::printf("emulated device, +%4u us/ioctl: the measure at open %2zu ioctls %8.0f us (settle %u us); "
                "a read with its START check %3zu ioctls %8.0f us\n",
                delayUs, measureCalls / rounds, static_cast<double>(measureNs) / rounds / 1000.0,
                bus.stack().settle().settleUs(), readCalls / rounds, static_cast<double>(readNs) / rounds / 1000.0);
}

// All a child writes to fd until it closes it.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The next line a child writes to fd, without its newline.
std::string ReadLine(int fd) {
    std::string line;
    for (char c = 0; read(fd, &c, 1) == 1 && c != '\n';) line += c;
    return line;
}

using platform::RealTimeChip;

constexpr unsigned kEeprom = 0x50;
constexpr size_t kPage = platform::SimEeprom::kPageSize;

// The 256 bytes a write puts in: a pattern of its own for each seed.
std::vector<uint8_t> Pattern(unsigned seed) {
    std::vector<uint8_t> bytes(platform::SimEeprom::kSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * seed + 3);
    return bytes;
}

// "transfer w9@0x50 PAGE B0 .. B7": one page of bytes.
std::string PageTransfer(const std::vector<uint8_t>& bytes, size_t page) {
    std::string line = "transfer w" + std::to_string(kPage + 1) + "@" + std::to_string(kEeprom) + " " +
                       std::to_string(page);
    for (size_t i = page; i < page + kPage; ++i) line += " " + std::to_string(bytes[i]);
    return line;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

double MsSince(uint64_t t0) { return static_cast<double>(platform::MonotonicNanos() - t0) / 1e6; }

// A 24C02 at kEeprom through the built pcfbus on port: written by one run
// (each page transfer followed by wait 5, as a script does it), read back
// by one run of one transfer; written again in a session that polls the
// chip's address through each write cycle, and read back.
void EepromThroughPcfbus(const std::string& what, const std::vector<std::string>& port) {
    auto readBack = [&](const std::vector<uint8_t>& want, double& ms) {
        std::vector<std::string> args = port;
        for (const char* w : {"transfer", "w1@0x50", "0", "r256"}) args.push_back(w);
        int out = -1;
        const uint64_t t0 = platform::MonotonicNanos();
        const pid_t pid = Spawn(args, nullptr, &out);
        const std::string text = ReadAll(out);
        int status = 0;
        waitpid(pid, &status, 0);
        ms = MsSince(t0);
        std::string expected;
        for (const uint8_t b : want) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s0x%02x", expected.empty() ? "" : " ", b);
            expected += hex;
        }
        return text == expected + "\n";
    };

    const std::vector<uint8_t> scripted = Pattern(7);
    std::vector<std::string> args = port;
    for (size_t page = 0; page < scripted.size(); page += kPage) {
        for (const std::string& w : Words(PageTransfer(scripted, page))) args.push_back(w);
        args.insert(args.end(), {"wait", "5"});
    }
    uint64_t t0 = platform::MonotonicNanos();
    int status = 0;
    waitpid(Spawn(args, nullptr, nullptr), &status, 0);
    const double scriptMs = MsSince(t0);
    const bool scriptOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double readMs = 0;
    const bool scriptRead = readBack(scripted, readMs);

    const std::vector<uint8_t> polled = Pattern(13);
    std::vector<std::string> serve = port;
    serve.push_back("serve");
    int in = -1, out = -1;
    int polls = 0;
    bool sessionOk = true;
    t0 = platform::MonotonicNanos();
    const pid_t pid = Spawn(serve, &in, &out);
    auto ask = [&](const std::string& line) {
        const std::string sent = line + "\n";
        if (write(in, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return std::string("lost");
        return ReadLine(out);
    };
    for (size_t page = 0; page < polled.size() && sessionOk; page += kPage) {
        sessionOk = ask(PageTransfer(polled, page)) == "ok";
        while (sessionOk && ask("transfer w0@0x50") != "ok") ++polls;
    }
    close(in);
    close(out);
    waitpid(pid, &status, 0);
    const double sessionMs = MsSince(t0);
    double readAgainMs = 0;
    const bool sessionRead = readBack(polled, readAgainMs);

    std::printf("%s\n", what.c_str());
    std::printf("  write 256 bytes, a run of 32 page transfers each with wait 5:   %8.1f ms%s\n", scriptMs,
                scriptOk && scriptRead ? "" : "  (FAILED or read back different)");
    std::printf("  write 256 bytes in a session, polling each write cycle:        %8.1f ms, %d polls not answered%s\n",
                sessionMs, polls, sessionOk && sessionRead ? "" : "  (FAILED or read back different)");
    std::printf("  read 256 bytes, a run of one transfer (w1@0x50 0 r256):         %8.1f ms, again %.1f ms\n", readMs,
                readAgainMs);
}
}  // namespace

int main() {
    app::Options simulated;
    simulated.backend = app::Backend::Simulate;
    std::printf("write + read pair, simulated fixture:            %10.2f us\n", PairUs(simulated, 20000));
    SessionAgainstProcesses("simulated fixture:", {"--simulate"}, 200);
    {
        // The EEPROM kept from run to run in an image file.
        char image[] = "/tmp/pcfbus_bench_eeprom_XXXXXX";
        const int fd = mkstemp(image);
        if (fd >= 0) close(fd);
        std::printf("\n");
        EepromThroughPcfbus("24C02 through pcfbus, simulated fixture (each run a process; waits in real time):",
                            {"--simulate", "--sim-eeprom=0x50", std::string("--sim-eeprom-file=") + image,
                             "--sim-eeprom-save"});
        unlink(image);
    }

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
        app::ScriptTime time(bus.stack().port(), bus.stack().clock(), nullptr);
        bus.session().setTime(&time);
        SessionScope current(bus.session());
        UsePort(1);
        BusIdle();
        for (const unsigned delayUs : {0u, 125u, 1000u}) IdleCheckCost(tty, delayUs);
        std::printf("\n");
        for (const unsigned delayUs : {0u, 125u, 1000u}) LagGuardCost(bus, tty, delayUs);
    }

    // The emulated device drives a fixture of its own with the EEPROM on it.
    tty.setCallDelayUs(0);
    platform::SimFixture withEeprom;
    platform::SimEeprom eeprom(kEeprom);
    RealTimeChip realTime(eeprom);
    withEeprom.attach(realTime);
    tty.driveFixture(withEeprom, 0x3F8);
    for (const unsigned delayUs : {0u, 125u}) {
        tty.setCallDelayUs(delayUs);
        std::printf("\n");
        EepromThroughPcfbus("24C02 through pcfbus, emulated device, +" + std::to_string(delayUs) + " us per ioctl:",
                            {"--device=" + tty.path()});
    }
    return 0;
}
