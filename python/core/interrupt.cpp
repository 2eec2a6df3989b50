// SPDX-License-Identifier: MIT
// Ctrl-C counted while a bus call runs, and passed on to Python's handler.
#include "python/core/interrupt.h"

#include <signal.h>

#include <cerrno>
#include <mutex>

namespace pcfbench {

namespace {

// A handler can reach only file-scope state, so this is the process's.
std::atomic<uint64_t> g_interrupts{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler must not take a lock");
std::mutex g_mutex;
int g_watches = 0;          // calls in progress that Ctrl-C may end
struct sigaction g_python;  // the handler that stood before ours

void OnInterrupt(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    g_interrupts.fetch_add(1, std::memory_order_relaxed);
    // Python learns of it as it would have: KeyboardInterrupt once the GIL is back.
    if (g_python.sa_flags & SA_SIGINFO)
        g_python.sa_sigaction(sig, info, context);
    else if (g_python.sa_handler != SIG_DFL && g_python.sa_handler != SIG_IGN)
        g_python.sa_handler(sig);
    errno = saved;
}

}  // namespace

InterruptWatch::InterruptWatch(bool take) : taken_(take) {
    if (!taken_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_watches == 0) {
        // Read before ours goes in, so the handler never sees it half written.
        sigaction(SIGINT, nullptr, &g_python);
        struct sigaction ours {};
        ours.sa_sigaction = OnInterrupt;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        if (sigaction(SIGINT, &ours, nullptr) != 0) {
            taken_ = false;  // the signal stays Python's alone: the call runs to its end
            return;
        }
    }
    ++g_watches;
    start_ = g_interrupts.load(std::memory_order_relaxed);
}

InterruptWatch::~InterruptWatch() {
    if (!taken_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_watches == 0) sigaction(SIGINT, &g_python, nullptr);
}

bool InterruptWatch::interrupted() const {
    return taken_ && g_interrupts.load(std::memory_order_relaxed) != start_;
}

void InterruptLayer::stopIfInterrupted() const {
    if (watch_ != nullptr && watch_->interrupted()) throw Interrupted{};
}

void InterruptLayer::out(uint16_t address, uint8_t value) {
    stopIfInterrupted();
    PortLayer::out(address, value);
}

uint8_t InterruptLayer::in(uint16_t address) {
    stopIfInterrupted();
    return PortLayer::in(address);
}

}  // namespace pcfbench
