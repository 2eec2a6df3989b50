// SPDX-License-Identifier: MIT
// A terminal the test plays: a built program on a pty of its own, every
// byte it writes recorded, and its queries about the keyboard answered as
// the chosen kind of terminal would (or not at all), so that a test can
// type keys in the encodings a terminal uses and read what was sent back.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ScriptedPty {
public:
    // What the terminal answers.
    struct Answers {
        bool keyboardProtocol = false;  // to CSI ? u: CSI ? 0 u, as a terminal with the kitty protocol
        bool deviceAttributes = false;  // to CSI c: CSI ? 62 ; 22 c, as every VT100 successor
    };

    // An 80x25 pty with TERM=term; the rest of the environment is inherited.
    ScriptedPty(const std::string& program, const std::vector<std::string>& args, const char* term, Answers answers);
    ~ScriptedPty();
    ScriptedPty(const ScriptedPty&) = delete;
    ScriptedPty& operator=(const ScriptedPty&) = delete;

    // Reads until what the program wrote from byte `from` on contains text;
    // false after timeoutMs.
    bool waitFor(std::string_view text, size_t from = 0, int timeoutMs = 10000);
    void type(std::string_view bytes);
    void signal(int sig);
    // The exit status (128 + N for signal N), reading meanwhile; -1 after timeoutMs.
    int waitExit(int timeoutMs = 10000);

    const std::string& output() const { return output_; }

private:
    void read(int timeoutMs);
    void answer();

    pid_t pid_ = -1;
    int master_ = -1;
    Answers answers_;
    std::string output_;
    size_t looked_ = 0;  // output_ searched for queries up to here
    int status_ = -1;
};

}  // namespace platform
