// SPDX-License-Identifier: MIT
// The ESC delay: how long a lone ESC may still start a key's sequence. The
// user's ESCDELAY sets it, as for every ncurses program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "support/scripted_pty.h"

namespace platform {
namespace {

TEST(EscDelay, TheUsersEscDelayDecides) {
    struct Case {
        const char* escDelay;  // nullptr: not set
        bool endsAtEsc;        // ESC, then Down 0.2 s later: ESC and "[B", or Down
    };
    const Case cases[] = {{nullptr, true}, {"5000", false}, {"bad", true}};
    for (const Case& c : cases) {
        if (c.escDelay)
            ::setenv("ESCDELAY", c.escDelay, 1);
        else
            ::unsetenv("ESCDELAY");
        ScriptedPty t(LINETEST_PATH, {"--simulate"}, "xterm", {false, true});
        ::unsetenv("ESCDELAY");
        const char* name = c.escDelay ? c.escDelay : "unset";
        ASSERT_TRUE(t.waitFor("ZVOL PORT")) << name;
        t.type("1");
        ASSERT_TRUE(t.waitFor("UKONCENI")) << name;
        const size_t mark = t.output().size();
        t.type("\033");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t.type("[Bz");
        if (c.endsAtEsc) {
            EXPECT_EQ(t.waitExit(), 0) << name << ": the ESC did not end linetest";
        } else {
            EXPECT_TRUE(t.waitFor("ZAPNUTY", mark)) << name << ": z after Down did not switch the lines on";
            t.signal(SIGTERM);
            EXPECT_EQ(t.waitExit(), 143) << name;
        }
    }
}

}  // namespace
}  // namespace platform
