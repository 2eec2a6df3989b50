// SPDX-License-Identifier: MIT
// Which process a fixture belongs to. A fixture inherited over fork() is the
// parent's: its port, locks, trace and EEPROM image are the parent's to use
// and to close, so the child's copy must never move a line or write a file.
// The process's ID is kept by an at-fork handler, so that a call asks no
// system call to know.
#pragma once

#include <sys/types.h>

namespace pcfbench {

// The at-fork handler goes in (at import; again: nothing).
void TrackForks();
// This process, as the at-fork handler last saw it.
pid_t ThisProcess();

}  // namespace pcfbench
