// SPDX-License-Identifier: MIT
// What a tool without a screen uses instead of the console: the port's
// clock, waits that a signal cuts short, and the signal that asked the tool
// to end.
#pragma once

#include <cstdint>

uint64_t NowUs();                // virtual time on the simulated fixture
int EndSignal();                 // 0 while nothing asked the tool to end
int WaitOrEnd(unsigned ms);      // the signal that cut the wait short, or 0
// As WaitOrEnd, and ends when fd reports one of events (poll(2) bits) or
// an error; ms < 0 waits without a limit. *revents: what fd reported.
int WaitOrEndFd(int fd, short events, int ms, short* revents);
