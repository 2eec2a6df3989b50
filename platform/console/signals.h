// SPDX-License-Identifier: MIT
// The signals a terminal session listens to, turned into flags the terminal
// driver looks at between waits, with a self-pipe so that a signal arriving
// between two polls still wakes the next one. One instance per process:
// signal dispositions belong to the process, and a handler can reach only
// file-scope flags, so those flags are the process's too.
#pragma once

#include <signal.h>

#include <array>
#include <vector>

namespace platform {

class SessionSignals {
public:
    // Installs the handlers (before ncurses, which only takes signals still
    // at their default). Throws std::runtime_error when the pipe cannot be made.
    // resize: whether SIGWINCH is taken too; a session without a screen
    // leaves it alone, so a resized terminal cannot cut a read short.
    explicit SessionSignals(bool resize = true);
    ~SessionSignals();
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

    // Readable when a signal came in; drain() empties it.
    int wakeFd() const { return wakeRead_; }
    void drain();

    // A signal that ends the session, 0 when none: SIGTERM, SIGHUP, SIGQUIT
    // from outside (Ctrl-\ typed is a key: the terminal is raw), and every
    // other signal whose default action would end the process unprepared
    // (SIGUSR1, SIGALRM, the real-time signals, ...).
    int endSignal() const;
    bool takeInterrupt();   // SIGINT: Ctrl-Break
    bool takeResize();      // SIGWINCH
    // Whether any signal but SIGWINCH has come since the handlers went in,
    // taken or not: each ends the session. One load, for a check at every
    // register access.
    bool ending() const;

private:
    // Gives the old handlers back, then closes the pipe, so no handler
    // writes to a closed pipe.
    void release();

    std::vector<int> taken_;
    std::array<struct sigaction, NSIG> oldActions_{};  // by signal number
    int wakeRead_ = -1;
};

}  // namespace platform
