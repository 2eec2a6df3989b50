// SPDX-License-Identifier: MIT
// Signal handlers of a terminal session: they only set flags and wake the wait.
#include "platform/console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace {

// The signals whose default action ends the process, but for the ones the
// process must not catch: SIGPIPE and SIGXFSZ are refused where they arise
// (a write reports them instead), and SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS and SIGABRT report a fault in the program itself, into
// which a handler that only sets a flag would return.
std::vector<int> EndingSignals() {
    std::vector<int> signals{SIGTERM, SIGHUP,   SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
}

std::atomic<int> g_endSignal{0};
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_resized{false};
std::atomic<bool> g_ending{false};  // stays set once any signal but SIGWINCH came
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int g_wakeWrite = -1;

void Wake() {
    if (g_wakeWrite < 0) return;
    const int saved = errno;
    const char b = 0;
    [[maybe_unused]] ssize_t n = write(g_wakeWrite, &b, 1);
    errno = saved;
}

void OnSignal(int sig) {
    if (sig != SIGWINCH) g_ending.store(true);
    switch (sig) {
        case SIGINT: g_interrupted.store(true); break;
        case SIGWINCH: g_resized.store(true); break;
        default: g_endSignal.store(sig); break;
    }
    Wake();
}

}  // namespace

SessionSignals::SessionSignals(bool resize) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("no terminal: wake-up pipe: ") + std::strerror(errno));
    wakeRead_ = pipeFds[0];
    g_wakeWrite = pipeFds[1];
    g_endSignal.store(0);
    g_interrupted.store(false);
    g_resized.store(false);
    g_ending.store(false);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait must wake
    taken_ = EndingSignals();
    taken_.push_back(SIGINT);
    if (resize) taken_.push_back(SIGWINCH);
    for (const int sig : taken_) sigaction(sig, &sa, &oldActions_[static_cast<size_t>(sig)]);
}

SessionSignals::~SessionSignals() { release(); }

void SessionSignals::drain() {
    char buf[64];
    while (read(wakeRead_, buf, sizeof buf) > 0) {
    }
}

int SessionSignals::endSignal() const { return g_endSignal.load(); }
bool SessionSignals::takeInterrupt() { return g_interrupted.exchange(false); }
bool SessionSignals::takeResize() { return g_resized.exchange(false); }
bool SessionSignals::ending() const { return g_ending.load(std::memory_order_relaxed); }

void SessionSignals::release() {
    for (const int sig : taken_) sigaction(sig, &oldActions_[static_cast<size_t>(sig)], nullptr);
    close(g_wakeWrite);
    g_wakeWrite = -1;
    close(wakeRead_);
    wakeRead_ = -1;
}

}  // namespace platform
