// SPDX-License-Identifier: MIT
// The terminal's keyboard modes that make keys exact: the kitty keyboard
// protocol ("disambiguate escape codes", in which ESC itself is a sequence),
// pushed once the terminal has answered the query for it, or else xterm's
// modifyOtherKeys (which tmux passes on with extended-keys on), set once the
// device attributes have come without that answer: kitty reports the
// modifyOtherKeys request as a parse error. Whichever was turned on is taken
// back at the end. What to send when, without I/O: the terminal driver
// sends it, the tests read it.
#pragma once

#include <string>

#include "platform/console/key_decoder.h"

namespace platform {

class KeyboardModes {
public:
    // The kitty protocol's query, then the device attributes query, which
    // every terminal answers after all else.
    std::string start();

    // What to send now that the decoder has these answers ("" when nothing).
    std::string answered(const KeyDecoder::Answers& answers);

    // The terminal may still answer (the device attributes are not in).
    bool awaiting() const { return awaiting_; }

    // Takes back every mode turned on; nothing more is sent after it.
    std::string end();

    static constexpr const char* kSetOtherKeys = "\033[>4;2m";
    static constexpr const char* kResetOtherKeys = "\033[>4m";
    static constexpr const char* kQueries = "\033[?u\033[c";
    static constexpr const char* kPushProtocol = "\033[>1u";
    static constexpr const char* kPopProtocol = "\033[<u";

private:
    bool started_ = false;
    bool otherKeys_ = false;
    bool awaiting_ = false;
    bool pushed_ = false;
};

}  // namespace platform
