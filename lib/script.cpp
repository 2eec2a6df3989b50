// SPDX-License-Identifier: MIT
// The scripted tool's clock and waits, from the platform's script session.
#include "lib/script.h"

#include "platform/script_session.h"

uint64_t NowUs() { return platform::ScriptClockUs(); }
int EndSignal() { return platform::ScriptEndSignal(); }
int WaitOrEnd(unsigned ms) { return platform::ScriptWaitMs(ms); }
