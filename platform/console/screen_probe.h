// SPDX-License-Identifier: MIT
// Whether the terminal really switched to its alternate screen, asked when
// the tool's screen has been restored. terminfo may name one (smcup) that
// the terminal does not use: tmux with alternate-screen off, xterm with
// titeInhibit. The tool's screen then stays, and with it the ^C the console
// wrote on it, which must not be written a second time.
//
// The question: twice, enter the alternate screen, move the cursor (to two
// places), leave it, and ask where the cursor is. A terminal that switches
// puts the cursor back where it was both times; one that does not leaves it
// where it was moved. What to send and what the answers mean, without I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class ScreenProbe {
public:
    ScreenProbe(std::string smcup, std::string rmcup) : smcup_(std::move(smcup)), rmcup_(std::move(rmcup)) {}

    // The cursor position report, the two switches, each followed by a
    // report, then the device attributes query, which every terminal
    // answers after all else.
    std::string query() const;

    // What the terminal sent since the query; anything but the answers
    // (keys typed meanwhile) is passed over. True once it has answered all
    // it will.
    bool feed(std::string_view bytes);

    // Whether the alternate screen is in use; nullopt when the terminal
    // did not report its cursor three times.
    std::optional<bool> alternateInUse() const;

    // Where the cursor was before the probe, to go back to when the
    // terminal did not switch ("" when not known).
    std::string cursorBack() const;

private:
    struct Position {
        long row = 0, col = 0;
        bool operator==(const Position&) const = default;
    };
    void sequenceEnded(char final);

    std::string smcup_, rmcup_;
    Position reports_[3];
    int reported_ = 0;
    bool ended_ = false;
    // The escape sequence being read: 0 outside one, 1 after ESC, 2 inside CSI.
    int state_ = 0;
    std::string params_;
};

}  // namespace platform
