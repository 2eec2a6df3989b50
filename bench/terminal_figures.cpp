// Terminal figures of a built tool, measured on a pseudo-terminal of our own
// (no tmux in between): CPU used while the tool waits for a key, the time
// from a typed key to the screen's answer, and from ESC to the process's
// end. Run by hand:  terminal_figures [path/to/linetest] [runs]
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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The tool on the slave side of a fresh pty, as its controlling terminal.
class PtyTool {
public:
    PtyTool(const std::string& path, const char* term) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const std::string slave = ptsname(master_);
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        ioctl(master_, TIOCSWINSZ, &ws);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int s = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            if (s < 0) _exit(126);
            dup2(s, 0);
            dup2(s, 1);
            dup2(s, 2);
            if (s > 2) close(s);
            setenv("TERM", term, 1);
            execl(path.c_str(), path.c_str(), "--simulate", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~PtyTool() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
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
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (MsSince(t0) > timeoutMs) throw std::runtime_error("tool did not end");
            drain(1);
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    void drain(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n));
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string output_;
};

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    void print(const char* what) {
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) { return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
        std::printf("%-34s n=%-4zu median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", what, v.size(), at(0.5),
                    at(0.95), v.back());
    }
};

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("timed out waiting for ") + what);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : "./linetest";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    const char* term = "xterm-256color";
    constexpr int kIdleMs = 5000;
    constexpr int kKeyPresses = 200;
    try {
        Stats keyToScreen;
        Stats escToExit;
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
            const auto t0 = Clock::now();
            t.type("\033");
            const int rc = t.waitExit();
            escToExit.add(MsSince(t0));
            if (rc != 0) throw std::runtime_error("tool ended with status " + std::to_string(rc));
        }
        keyToScreen.print("key to screen (Z/V to row 8):");
        escToExit.print("ESC to process end:");
        std::printf("(%s --simulate on a 100x30 pty, TERM=%s)\n", tool.c_str(), term);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminal_figures: %s\n", e.what());
        return 1;
    }
    return 0;
}
