// SPDX-License-Identifier: MIT
// The process's ID, kept up to date in the child of every fork().
#include "python/core/owner_process.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace pcfbench {

namespace {
std::atomic<pid_t> g_process{0};
std::atomic<bool> g_tracking{false};

void InChild() { g_process.store(getpid()); }
}  // namespace

void TrackForks() {
    if (g_tracking.exchange(true)) return;
    g_process.store(getpid());
    pthread_atfork(nullptr, nullptr, InChild);
}

pid_t ThisProcess() { return g_process.load(std::memory_order_relaxed); }

}  // namespace pcfbench
