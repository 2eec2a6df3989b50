// SPDX-License-Identifier: MIT
// Terminal figures of a built tool, measured on a pseudo-terminal of our own
// (no tmux in between), which answers the tool's keyboard queries as a
// terminal does: CPU used while the tool waits for a key, the time from a
// typed key to the screen's answer, from ESC to the process's end (with the
// ESC delay, and with the kitty keyboard protocol, in which ESC is a
// sequence of its own), and from SIGTERM to the end while a megabyte pasted
// into linetest and into pcftest (found beside linetest) is still being typed.
// Run by hand:  terminal_figures [path/to/linetest] [runs]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// What the terminal answers to the tool's queries: the device attributes,
// as every terminal does, and the kitty protocol's flags where it has it.
enum class Answers { Attributes, KittyProtocol };

// The tool on the slave side of a fresh pty, its controlling terminal. As
// under a shell, the session leader is another process (which tells us the
// tool's pid and, when it ends, its exit status), so the tool's end does
// not hang up the terminal.
class PtyTool {
public:
    PtyTool(const std::string& path, const char* term, Answers answers = Answers::Attributes) : answers_(answers) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const std::string slave = ptsname(master_);
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        ioctl(master_, TIOCSWINSZ, &ws);
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        shell_ = fork();
        if (shell_ == 0) {
            setsid();
            const int s = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            if (s < 0) _exit(126);
            dup2(s, 0);
            dup2(s, 1);
            dup2(s, 2);
            if (s > 2) close(s);
            const pid_t tool = fork();
            if (tool == 0) {
                setenv("TERM", term, 1);
                execl(path.c_str(), path.c_str(), "--simulate", static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            [[maybe_unused]] ssize_t n = write(report[1], &tool, sizeof tool);
            waitpid(tool, &status, 0);
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            n = write(report[1], &code, sizeof code);
            _exit(0);
        }
        close(report[1]);
        report_ = report[0];
        if (read(report_, &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_)) throw std::runtime_error("no tool");
    }

    ~PtyTool() {
        if (!exited_) kill(pid_, SIGKILL);
        waitpid(shell_, nullptr, 0);
        close(report_);
        close(master_);
    }

    void type(const char* keys) {
        output_.clear();
        if (write(master_, keys, std::strlen(keys)) < 0) throw std::runtime_error("write to pty failed");
    }

    // Reads the tool's output until it contains text; false on timeout.
    bool waitOutput(const std::string& text, int timeoutMs = 5000) {
        const auto t0 = Clock::now();
        for (;;) {
            if (output_.find(text) != std::string::npos) return true;
            const int left = timeoutMs - static_cast<int>(MsSince(t0));
            if (left <= 0) return false;
            drain(left);
        }
    }

    // Reads whatever comes for ms milliseconds (the tool must never block on output).
    void idle(int ms) {
        const auto t0 = Clock::now();
        for (int left = ms; left > 0; left = ms - static_cast<int>(MsSince(t0))) drain(left);
    }

    // Waits for the process to end, draining its output meanwhile.
    int waitExit(int timeoutMs = 5000) {
        const auto t0 = Clock::now();
        while (!ended()) {
            if (MsSince(t0) > timeoutMs) throw std::runtime_error("tool did not end");
            drain(1);
        }
        return exitCode_;
    }

    struct SignalTimes {
        double restoredMs = -1;  // the tool left the alternate screen
        double endedMs = -1;     // its exit status reached the session leader and us
        size_t typedAtSignal = 0;
    };

    // Pastes text as a terminal does, as fast as the pty takes it, sends sig
    // afterMs into the paste, and goes on pasting until the tool ends or
    // timeoutMs have passed since the signal.
    SignalTimes signalDuringPaste(const std::string& text, int sig, int afterMs, int timeoutMs) {
        // xterm-256color's rmcup, the last thing the tool's restore sends.
        static const std::string kLeaveAltScreen = "\033[?1049l";
        SignalTimes times;
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        size_t written = 0;
        bool signalled = false;
        std::string after;  // output since the signal
        const Clock::time_point pasted = Clock::now();
        Clock::time_point t0{};
        while (!(signalled && (ended() || MsSince(t0) > timeoutMs))) {
            bool moved = false;
            if (written < text.size()) {
                const ssize_t n = write(master_, text.data() + written, text.size() - written);
                if (n > 0) {
                    written += static_cast<size_t>(n);
                    moved = true;
                }
            }
            if (!signalled && MsSince(pasted) >= afterMs) {
                times.typedAtSignal = written;
                t0 = Clock::now();
                kill(pid_, sig);
                signalled = true;
            }
            // All the tool's output, so that it never waits on us.
            char buf[4096];
            for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) {
                moved = true;
                if (!signalled || times.restoredMs >= 0) continue;
                const size_t from = after.size() < kLeaveAltScreen.size() ? 0 : after.size() - kLeaveAltScreen.size();
                after.append(buf, static_cast<size_t>(n));
                if (after.find(kLeaveAltScreen, from) != std::string::npos) times.restoredMs = MsSince(t0);
            }
            if (!moved) {
                pollfd p{master_, static_cast<short>(POLLIN | (written < text.size() ? POLLOUT : 0)), 0};
                poll(&p, 1, 1);
            }
        }
        if (exited_) times.endedMs = MsSince(t0);
        fcntl(master_, F_SETFL, flags);
        return times;
    }

    // CPU time the process has used so far, in ns, and its voluntary context switches.
    long long cpuNs() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/schedstat");
        long long ns = -1;
        f >> ns;
        return ns;
    }
    long wakeups() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        return -1;
    }

private:
    // True once the session leader has reported the tool's exit status.
    bool ended() {
        pollfd p{report_, POLLIN, 0};
        if (!exited_ && poll(&p, 1, 0) == 1 && read(report_, &exitCode_, sizeof exitCode_) == sizeof exitCode_)
            exited_ = true;
        return exited_;
    }

    void drain(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        output_.append(buf, static_cast<size_t>(n));
        answer(std::string_view(buf, static_cast<size_t>(n)));
    }

    // The tool's queries end with the device attributes' (CSI c), which may
    // come in two reads.
    void answer(std::string_view written) {
        if (answered_) return;
        tail_ += written;
        if (tail_.find("\033[c") == std::string::npos) {
            tail_.erase(0, tail_.size() > 2 ? tail_.size() - 2 : 0);
            return;
        }
        answered_ = true;
        const char* reply = answers_ == Answers::KittyProtocol ? "\033[?0u\033[?62;22c" : "\033[?62;22c";
        if (write(master_, reply, std::strlen(reply)) < 0) throw std::runtime_error("write to pty failed");
    }

    int master_ = -1;
    pid_t shell_ = -1;  // the session leader
    pid_t pid_ = -1;    // the tool
    int report_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string output_;
    Answers answers_;
    bool answered_ = false;
    std::string tail_;  // the end of what came before, for a query cut in two
};

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    void print(const char* what) {
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) { return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
        std::printf("%-44s n=%-4zu median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", what, v.size(), at(0.5),
                    at(0.95), v.back());
    }
};

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("timed out waiting for ") + what);
}

// ESC pressed at the port prompt to the process's end, each press a fresh
// run: a lone ESC byte, decided when the ESC delay has passed, and ESC as
// the kitty protocol sends it (CSI 27 u), complete at once.
void EscToEnd(const std::string& tool, const char* term, int presses) {
    for (const Answers answers : {Answers::Attributes, Answers::KittyProtocol}) {
        const bool kitty = answers == Answers::KittyProtocol;
        Stats escToEnd;
        for (int i = 0; i < presses; ++i) {
            PtyTool t(tool, term, answers);
            Require(t.waitOutput("ZVOL PORT"), "the port prompt");
            if (kitty) Require(t.waitOutput("\033[>1u"), "the kitty protocol pushed");
            t.idle(50);
            const auto t0 = Clock::now();
            t.type(kitty ? "\033[27u" : "\033");
            const int rc = t.waitExit();
            escToEnd.add(MsSince(t0));
            if (rc != 0) throw std::runtime_error("tool ended with status " + std::to_string(rc));
        }
        escToEnd.print(kitty ? "ESC to process end, kitty protocol:" : "ESC to process end, ESC delay:");
    }
}

// SIGTERM while a megabyte of keys is pasted into the tool at its first key
// wait (linetest's key loop, pcftest's value entry).
void SigtermDuringPaste(const std::string& tool, const char* term, const std::string& keys, int runs) {
    constexpr size_t kPaste = 1024 * 1024;
    constexpr int kSignalAfterMs = 250;
    constexpr int kTimeoutMs = 60000;
    std::string paste;
    while (paste.size() < kPaste) paste += keys;
    paste.resize(kPaste);
    const std::string name = tool.substr(tool.find_last_of('/') + 1);
    Stats restored, ended;
    size_t typed = 0;
    for (int run = 0; run < runs; ++run) {
        PtyTool t(tool, term);
        Require(t.waitOutput("ZVOL PORT"), "the port prompt");
        t.type("1");
        Require(t.waitOutput("UKONCENI"), "the first key wait");
        t.idle(100);
        const PtyTool::SignalTimes times = t.signalDuringPaste(paste, SIGTERM, kSignalAfterMs, kTimeoutMs);
        if (times.endedMs < 0) {
            std::printf("SIGTERM, 1 MB pasted, %s: still running %d ms after the signal (%zu bytes in)\n", name.c_str(),
                        kTimeoutMs, times.typedAtSignal);
            return;
        }
        restored.add(times.restoredMs);
        ended.add(times.endedMs);
        typed = times.typedAtSignal;
    }
    restored.print(("SIGTERM to terminal restored, " + name + ":").c_str());
    ended.print(("SIGTERM to exit status, " + name + ":").c_str());
    std::printf("    (1 MB of \"%s\" pasted; the signal %d ms into the paste, %zu bytes in)\n", keys.c_str(),
                kSignalAfterMs, typed);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : "./linetest";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    const char* term = "xterm-256color";
    constexpr int kIdleMs = 5000;
    constexpr int kKeyPresses = 200;
    constexpr int kEscPresses = 50;
    try {
        Stats keyToScreen;
        for (int run = 0; run < runs; ++run) {
            PtyTool t(tool, term);
            Require(t.waitOutput("ZVOL PORT"), "the port prompt");
            t.type("1");
            Require(t.waitOutput("UKONCENI"), "the key screen");
            t.idle(100);  // let the first picture settle
            if (run == 0) {
                const long long cpu0 = t.cpuNs();
                const long w0 = t.wakeups();
                t.idle(kIdleMs);
                const long long cpu1 = t.cpuNs();
                const long w1 = t.wakeups();
                std::printf("CPU while waiting for a key:       %.4f ms per second (%lld ns over %d ms, "
                            "%ld wake-ups; %.1f ms used since start)\n",
                            static_cast<double>(cpu1 - cpu0) / 1e6 / (kIdleMs / 1000.0), cpu1 - cpu0, kIdleMs,
                            w1 - w0, static_cast<double>(cpu1) / 1e6);
                for (int i = 0; i < kKeyPresses; ++i) {
                    // Z and V rewrite two letters of row 8: "ZA" / "VY".
                    const bool on = i % 2 == 0;
                    const auto t0 = Clock::now();
                    t.type(on ? "z" : "v");
                    Require(t.waitOutput(on ? "ZA" : "VY"), "the status text");
                    keyToScreen.add(MsSince(t0));
                }
            }
            t.type("\033");
            const int rc = t.waitExit();
            if (rc != 0) throw std::runtime_error("tool ended with status " + std::to_string(rc));
        }
        keyToScreen.print("key to screen (Z/V to row 8):");
        EscToEnd(tool, term, kEscPresses);
        std::printf("    (ESC at the port prompt, %d presses each; ESC delay %s ms)\n", kEscPresses,
                    std::getenv("ESCDELAY") ? std::getenv("ESCDELAY") : "25");
        const std::string dir = tool.find('/') == std::string::npos ? "." : tool.substr(0, tool.find_last_of('/'));
        SigtermDuringPaste(tool, term, "zv", runs);
        SigtermDuringPaste(dir + "/pcftest", term, "1234567890", runs);
        std::printf("(%s --simulate on a 100x30 pty, TERM=%s)\n", tool.c_str(), term);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminal_figures: %s\n", e.what());
        return 1;
    }
    return 0;
}
