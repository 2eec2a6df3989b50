// SPDX-License-Identifier: MIT
// The scripted tool's clock and waits: those of the session in progress.
#include "lib/script.h"

#include "lib/session.h"

uint64_t NowUs() { return ThisSession().time().nowUs(); }
int EndSignal() { return ThisSession().time().endSignal(); }
int WaitOrEnd(unsigned ms) { return ThisSession().time().waitMs(ms); }
