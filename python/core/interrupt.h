// SPDX-License-Identifier: MIT
// Ctrl-C while the bus runs without the GIL. Python's own SIGINT handler
// only notes the signal for the interpreter, which looks at it once the GIL
// is back; a call that holds the bus for seconds would run on. While a
// fixture is open the process's SIGINT goes to a handler of ours that
// counts it and passes it on to the handler that stood before (Python's),
// and a call that takes Ctrl-C ends at its next register access.
#pragma once

#include <atomic>
#include <cstdint>

namespace pcfbench {

// One fixture's watch. The handler goes in when a fixture opens (unless it
// is in already) and out with the last, so a call costs no system call. A
// handler the program sets while a fixture is open takes the signal: its
// calls then run to their end, as with any handler of the program's own.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // A call begins: take false leaves Ctrl-C alone (Python would not
    // raise KeyboardInterrupt for it), so the call runs to its end.
    void arm(bool take);
    // Ctrl-C came since the call began, and the call takes it.
    bool interrupted() const;

    // Once, at import: the watches' lock is taken across fork(), so that a
    // child made while another thread opens or closes a fixture finds it free.
    static void KeepAcrossForks();

private:
    bool installed_ = false;  // the handler went in for this watch
    bool taken_ = false;
    uint64_t start_ = 0;  // the count of SIGINTs when the call began
};

}  // namespace pcfbench
