// SPDX-License-Identifier: MIT
// The keyboard modes on a terminal the test plays: the kitty protocol for a
// terminal that answers its query, modifyOtherKeys only for one that answers
// the device attributes without it, each taken back on every way out; keys
// in the protocol's encoding read as the PC's keys.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scripted_pty.h"

namespace platform {
namespace {

constexpr std::string_view kSetOtherKeys = "\033[>4;2m";
constexpr std::string_view kResetOtherKeys = "\033[>4m";
constexpr std::string_view kPush = "\033[>1u";
constexpr std::string_view kPop = "\033[<u";
constexpr std::string_view kLeaveAltScreen = "\033[?1049l";  // xterm's rmcup
constexpr std::string_view kReportCursor = "\033[6n";

constexpr ScriptedPty::Answers kKitty{true, true};
constexpr ScriptedPty::Answers kOtherTerminal{false, true};
constexpr ScriptedPty::Answers kSilent{false, false};

size_t Count(const std::string& s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The modes' sequences in what the tool wrote, in order: "set reset leave".
// After a Ctrl-Break's end the alternate screen probe (screen_probe.h)
// follows, which enters and leaves that screen on its own: not looked at.
std::string Modes(std::string output) {
    output = output.substr(0, output.find(kReportCursor));
    std::string seen;
    const std::pair<std::string_view, const char*> names[] = {
        {kSetOtherKeys, "set"}, {kResetOtherKeys, "reset"}, {kPush, "push"}, {kPop, "pop"}, {kLeaveAltScreen, "leave"}};
    for (size_t i = 0; i < output.size(); ++i)
        for (const auto& [seq, name] : names)
            if (output.compare(i, seq.size(), seq) == 0) seen += (seen.empty() ? "" : " ") + std::string(name);
    return seen;
}

// kitty reports a request it does not know as a parse error: modifyOtherKeys
// is asked of a terminal only once its answers show it lacks the protocol.
TEST(KeyboardModes, EachTerminalIsAskedForTheModeItHas) {
    struct Case {
        const char* name;
        ScriptedPty::Answers answers;
        const char* esc;    // the ESC key as this terminal sends it
        const char* modes;  // the modes' sequences over the session
    };
    const Case cases[] = {
        {"kitty protocol", kKitty, "\033[27u", "push pop leave"},
        {"another terminal", kOtherTerminal, "\033", "set reset leave"},
        // Nothing shows what it has: it is asked for neither.
        {"a terminal that answers nothing", kSilent, "\033", "leave"},
    };
    for (const Case& c : cases) {
        ScriptedPty t(LINETEST_PATH, {"--simulate"}, "xterm", c.answers);
        ASSERT_TRUE(t.waitFor("ZVOL PORT")) << c.name << "\n" << t.output();
        if (c.answers.keyboardProtocol) {
            ASSERT_TRUE(t.waitFor(kPush)) << c.name << ": no push";
        } else if (c.answers.deviceAttributes) {
            ASSERT_TRUE(t.waitFor(kSetOtherKeys)) << c.name << ": no modifyOtherKeys";
        }
        t.type("1");
        ASSERT_TRUE(t.waitFor("UKONCENI")) << c.name;
        t.type(c.esc);
        EXPECT_EQ(t.waitExit(), 0) << c.name;
        EXPECT_EQ(Modes(t.output()), c.modes) << c.name;
    }
}

TEST(KeyboardModes, TakenBackOnEveryWayOut) {
    enum class How { Keys, Signal };
    struct Case {
        const char* name;
        const char* tool;
        How how;
        const char* kittyKeys;  // typed at the first key wait, in the kitty protocol
        const char* otherKeys;  // the same keys with modifyOtherKeys
        int sig;
        int status;
    };
    const Case cases[] = {
        {"ESC, normal end", LINETEST_PATH, How::Keys, "\033[27u", "\033", 0, 0},
        {"Ctrl-C as the mode sends it", LINETEST_PATH, How::Keys, "\033[99;5u", "\033[27;5;99~", 0, 255},
        {"Ctrl-C as a byte", LINETEST_PATH, How::Keys, "\003", "\003", 0, 255},
        {"runtime error", PCFTEST_PATH, How::Keys, "abc\r", "abc\r", 0, 106},
        {"value out of range", PCFTEST_PATH, How::Keys, "256\r", "256\r", 0, 201},
        {"SIGINT", LINETEST_PATH, How::Signal, "", "", SIGINT, 255},
        {"SIGTERM", LINETEST_PATH, How::Signal, "", "", SIGTERM, 143},
        {"SIGHUP", PCFTEST_PATH, How::Signal, "", "", SIGHUP, 129},
        {"SIGQUIT", LINETEST_PATH, How::Signal, "", "", SIGQUIT, 131},
    };
    struct Terminal {
        const char* name;
        ScriptedPty::Answers answers;
        std::string_view set;  // what the tool turns on for it
        const char* modes;
    };
    const Terminal terminals[] = {
        {"kitty protocol", kKitty, kPush, "push pop leave"},
        {"modifyOtherKeys", kOtherTerminal, kSetOtherKeys, "set reset leave"},
    };
    for (const Terminal& term : terminals)
        for (const Case& c : cases) {
            const std::string name = std::string(term.name) + ", " + c.name;
            ScriptedPty t(c.tool, {"--simulate"}, "xterm", term.answers);
            ASSERT_TRUE(t.waitFor(term.set)) << name << "\n" << t.output();
            t.type("1");
            ASSERT_TRUE(t.waitFor("UKONCENI")) << name;
            if (c.how == How::Keys)
                t.type(term.answers.keyboardProtocol ? c.kittyKeys : c.otherKeys);
            else
                t.signal(c.sig);
            EXPECT_EQ(t.waitExit(), c.status) << name;
            EXPECT_EQ(Modes(t.output()), term.modes) << name;
        }
}

TEST(KeyboardModes, KeysInTheKittyProtocolAreThePcsKeys) {
    const std::string log = ::testing::TempDir() + "kitty_keys.log";
    ScriptedPty t(TERM_PROBE_PATH, {"keys", log}, "xterm", kKitty);
    ASSERT_TRUE(t.waitFor(kPush)) << t.output();
    // ESC, Alt+x, Alt+N, Ctrl+a, Ctrl+Enter, Shift+Tab, Ctrl+Left, a plain
    // letter and the ESC byte with a key after it, Ctrl+c; then q ends the probe.
    t.type("\033[27u\033[120;3u\033[110;3u\033[97;5u\033[13;5u\033[9;2u\033[1;5Da\033x\033[99;5uq");
    EXPECT_EQ(t.waitExit(), 0);
    std::ifstream in(log);
    std::stringstream keys;
    keys << in.rdbuf();
    EXPECT_EQ(keys.str(), "c 27\nx 2D\nx 31\nc 1\nc 10\nx 0F\nx 73\nc 97\nc 27\nc 120\nbreak\nc 113\n");
    EXPECT_EQ(Count(t.output(), kPop), 1u);
}

}  // namespace
}  // namespace platform
