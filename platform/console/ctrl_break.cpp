// SPDX-License-Identifier: MIT
// The pending Ctrl-Break: one flag per process, safe to set from a signal handler.
#include "platform/console/ctrl_break.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> g_ctrlBreak{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void NoteCtrlBreak() { g_ctrlBreak.store(true, std::memory_order_relaxed); }
bool CtrlBreakNoted() { return g_ctrlBreak.load(); }
bool TakeCtrlBreak() { return g_ctrlBreak.exchange(false); }
void ForgetCtrlBreak() { g_ctrlBreak.store(false); }

}  // namespace platform
