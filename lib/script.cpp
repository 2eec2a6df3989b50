// SPDX-License-Identifier: MIT
// The scripted tool's clock and waits: those of the session in progress.
#include "lib/script.h"

#include "lib/session.h"

uint64_t NowUs() { return ThisSession().time().nowUs(); }
int EndSignal() { return ThisSession().time().endSignal(); }
int WaitOrEnd(unsigned ms) { return ThisSession().time().waitMs(ms); }
int WaitOrEndFd(int fd, short events, int ms, short* revents) {
    short got = 0;
    const int sig = ThisSession().time().waitFd(fd, events, ms, got);
    if (revents != nullptr) *revents = got;
    return sig;
}
