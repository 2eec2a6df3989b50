// SPDX-License-Identifier: MIT
// Ctrl-Break as the console sees it: noted at any time (a signal handler or
// the terminal driver may note it), acted on by the console at its next key
// read, the end of its next write, or program end.
#pragma once

namespace platform {

// Async-signal-safe.
void NoteCtrlBreak();
bool CtrlBreakNoted();
// True when a Ctrl-Break was noted; it is then no longer pending.
bool TakeCtrlBreak();
void ForgetCtrlBreak();

}  // namespace platform
