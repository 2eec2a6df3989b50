// SPDX-License-Identifier: MIT
// Ctrl-C counted while a fixture is open, and passed on to Python's handler.
#include "python/core/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

namespace pcfbench {

namespace {

// A handler can reach only file-scope state, so this is the process's.
std::atomic<uint64_t> g_interrupts{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler must not take a lock");
std::mutex g_mutex;
int g_watches = 0;          // open fixtures whose watch has the handler in
struct sigaction g_before;  // the handler that stood before ours

void OnInterrupt(int sig, siginfo_t* info, void* context);

bool IsOurs(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) != 0 && a.sa_sigaction == OnInterrupt; }

void OnInterrupt(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    g_interrupts.fetch_add(1, std::memory_order_relaxed);
    // Python learns of it as it would have: KeyboardInterrupt once the GIL is back.
    if (g_before.sa_flags & SA_SIGINFO)
        g_before.sa_sigaction(sig, info, context);
    else if (g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN)
        g_before.sa_handler(sig);
    errno = saved;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A program that set a handler of its own since the last fixture opened
    // (signal.signal) took the signal from ours: ours goes in again before it.
    struct sigaction now {};
    if (sigaction(SIGINT, nullptr, &now) != 0) return;
    if (!IsOurs(now)) {
        // Kept before ours goes in, so the handler never sees it half written.
        g_before = now;
        struct sigaction ours {};
        ours.sa_sigaction = OnInterrupt;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        // Refused: the signal stays Python's alone, and calls run to their end.
        if (sigaction(SIGINT, &ours, nullptr) != 0) return;
    }
    ++g_watches;
    installed_ = true;
}

InterruptWatch::~InterruptWatch() {
    if (!installed_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_watches != 0) return;
    // A handler the program put in since stays; only ours makes way for the one before.
    struct sigaction now {};
    if (sigaction(SIGINT, nullptr, &now) == 0 && IsOurs(now)) sigaction(SIGINT, &g_before, nullptr);
}

void InterruptWatch::KeepAcrossForks() {
    // Twice would take the lock twice in one fork.
    static std::atomic<bool> kept{false};
    if (kept.exchange(true)) return;
    pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); }, [] { g_mutex.unlock(); });
}

void InterruptWatch::arm(bool take) {
    taken_ = take && installed_;
    start_ = g_interrupts.load(std::memory_order_relaxed);
}

bool InterruptWatch::interrupted() const {
    return taken_ && g_interrupts.load(std::memory_order_relaxed) != start_;
}

}  // namespace pcfbench
