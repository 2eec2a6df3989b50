// SPDX-License-Identifier: MIT
// The alternate screen probe: what it asks, and what the answers of a
// terminal that switches, of one that does not, and of one that reports no
// cursor say.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/screen_probe.h"

namespace platform {
namespace {

TEST(ScreenProbe, AsksTwiceFromTwoPlacesThenForTheAttributes) {
    const ScreenProbe probe("<smcup>", "<rmcup>");
    EXPECT_EQ(probe.query(),
              "\033[6n<smcup>\033[2;3H<rmcup>\033[6n<smcup>\033[3;2H<rmcup>\033[6n\033[c");
}

TEST(ScreenProbe, TheCursorPutBackMeansTheAlternateScreenIsInUse) {
    struct Case {
        const char* what;
        std::string answers;  // as the terminal sends them, in one piece
        std::optional<bool> inUse;
        std::string back;
    };
    const Case cases[] = {
        {"switches: the cursor where it was, both times", "\033[24;1R\033[24;1R\033[24;1R\033[?62;22c", true,
         "\033[24;1H"},
        {"does not switch (tmux alternate-screen off, xterm titeInhibit)", "\033[24;1R\033[2;3R\033[3;2R\033[?1;2c",
         false, "\033[24;1H"},
        {"does not switch, and the cursor was at the first place", "\033[2;3R\033[2;3R\033[3;2R\033[?1;2c", false,
         "\033[2;3H"},
        {"keys typed meanwhile are passed over", "a\033[5;9R\r\033[A\033[5;9R\033[5;9Rx\033[?62c", true, "\033[5;9H"},
        {"no cursor reports: not known", "\033[?1;2c", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScreenProbe probe("\033[?1049h", "\033[?1049l");
        EXPECT_TRUE(probe.feed(c.answers)) << c.what << ": the attributes end the answers";
        EXPECT_EQ(probe.alternateInUse(), c.inUse) << c.what;
        EXPECT_EQ(probe.cursorBack(), c.back) << c.what;
        // Byte by byte, as a slow line brings them.
        ScreenProbe slow("\033[?1049h", "\033[?1049l");
        for (char b : c.answers) slow.feed(std::string(1, b));
        EXPECT_EQ(slow.alternateInUse(), c.inUse) << c.what << ", byte by byte";
    }
    ScreenProbe partial("\033[?1049h", "\033[?1049l");
    EXPECT_FALSE(partial.feed("\033[24;1R\033[24;1R")) << "answers still due";
}

}  // namespace
}  // namespace platform
