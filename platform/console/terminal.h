// SPDX-License-Identifier: MIT
// What the console needs from the user's terminal: show the screen model,
// deliver keys, wait. One implementation draws with ncurses on /dev/tty,
// another plays a script for tests.
#pragma once

#include <string_view>

#include "platform/console/keys.h"
#include "platform/console/screen_model.h"

namespace platform {

// Where a terminal delivers what the user typed.
class KeyEvents {
public:
    virtual void key(KeyCode k) = 0;
    virtual void ctrlBreak() = 0;

protected:
    ~KeyEvents() = default;
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // Bring the visible picture up to date with the model.
    virtual void present(const ScreenModel& screen) = 0;

    // Wait for input: timeoutMs < 0 waits until at least one key or a
    // Ctrl-Break arrives, 0 only collects what is already there. Never spins.
    // May throw ProgramEnd when the process is asked to terminate or its
    // terminal is gone.
    virtual void pump(int timeoutMs, KeyEvents& events) = 0;

    // Wait the given time, still collecting keys so that a Ctrl-Break
    // pressed meanwhile is noted.
    virtual void delay(int ms, KeyEvents& events) = 0;

    // True once for a Ctrl-Break that came from outside (SIGINT) since the
    // last look, so that the console notes it between waits too.
    virtual bool takeInterrupt() { return false; }

    // Give the terminal back as it was found; unread keys are discarded.
    // Safe to call more than once.
    virtual void restore() = 0;

    // After restore(): text the console wrote last on the tool's screen
    // (the ^C of a Ctrl-Break), for the user's own screen where the tool's
    // went away with the restore. Where it stays, the text is on it already;
    // terminals without a screen of their own drop it too.
    virtual void writeAfterRestore(std::string_view text) { (void)text; }
};

}  // namespace platform
