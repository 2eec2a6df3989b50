// SPDX-License-Identifier: MIT
// The terminal driver: shows the 80x25 screen model with ncurses on /dev/tty,
// turns the terminal's key sequences into PC key codes, and waits in poll()
// so that a tool waiting for a key costs no CPU.
#include "platform/console/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/console/cp437.h"
#include "platform/console/curses_colours.h"
#include "platform/console/curses_keys.h"
#include "platform/console/key_decoder.h"
#include "platform/console/signals.h"
#include "platform/console/status_panel.h"
#include "platform/program_end.h"

namespace platform {

namespace {

int64_t NowNs() { return static_cast<int64_t>(MonotonicNanos()); }

// poll() takes whole milliseconds; rounding up never ends a wait early.
int CeilMs(int64_t ns) { return static_cast<int>((ns + 999999) / 1000000); }

// Values read per wait at most, so that a signal is acted on between two
// chunks however much was typed or pasted ahead.
constexpr int kReadChunk = 4;

// DECSCUSR's steady underline: the PC's normal cursor, scan lines 6 to 7.
constexpr int kSteadyUnderline = 4;

std::string StringCap(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? std::string() : std::string(s);
}

// Passes keys on and notes that some came.
class Delivered final : public KeyEvents {
public:
    explicit Delivered(KeyEvents& to) : to_(to) {}
    void key(KeyCode k) override {
        to_.key(k);
        any = true;
    }
    void ctrlBreak() override {
        to_.ctrlBreak();
        any = true;
    }
    bool any = false;

private:
    KeyEvents& to_;
};

class CursesTerminal final : public Terminal {
public:
    explicit CursesTerminal(std::function<std::vector<std::string>()> status) : status_(std::move(status)) {
        fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error(std::string("no terminal: /dev/tty: ") + std::strerror(errno));
        if (tcgetattr(fd_, &saved_) != 0) {
            const std::string why = std::strerror(errno);
            close(fd_);
            throw std::runtime_error("no terminal: /dev/tty: " + why);
        }
        // Ours before newterm: ncurses only catches signals still at their default,
        // and its own SIGINT/SIGTERM handlers would end the process behind our back.
        try {
            signals_.emplace();
        } catch (...) {
            close(fd_);
            throw;
        }

        // The user's character set, so that code page 437 cells are drawn as
        // their characters (numbers stay in the C locale's format).
        std::setlocale(LC_CTYPE, "");
        file_ = fdopen(fd_, "r+");
        if (file_) screen_ = newterm(nullptr, file_, file_);
        if (!screen_) {
            const char* term = getenv("TERM");
            releaseOs();
            throw std::runtime_error(std::string("no terminal: terminal type '") + (term ? term : "") + "' is unknown");
        }
        set_term(screen_);
        // Without cursor addressing ncurses draws nothing at all (TERM=dumb).
        const char* cup = tigetstr(const_cast<char*>("cup"));
        if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
            const char* term = getenv("TERM");
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
            tcsetattr(fd_, TCSADRAIN, &saved_);
            releaseOs();
            throw std::runtime_error(std::string("no terminal: terminal type '") + (term ? term : "") +
                                     "' cannot place the cursor");
        }
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        // Ctrl-S and Ctrl-Q are editing keys here, not flow control.
        termios t{};
        if (tcgetattr(fd_, &t) == 0) {
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
            tcsetattr(fd_, TCSANOW, &t);
            def_prog_mode();
        }
        DefineMissingKeys();
        colours_.start();
        const std::string setStyle = StringCap("Ss");
        resetStyle_ = StringCap("Se");
        // Only a style we can take back again.
        if (!setStyle.empty() && !resetStyle_.empty()) {
            // A malformed capability gives no string at all.
            if (const char* set = tiparm(setStyle.c_str(), kSteadyUnderline)) underline_ = set;
        }
        findGlyphs();
        curs_set(0);
        cursorShown_ = false;
        active_ = true;
    }

    ~CursesTerminal() override {
        restore();
        releaseOs();
    }

    void present(const ScreenModel& screen) override {
        last_ = screen;
        havePicture_ = true;
        draw();
    }

    void pump(int timeoutMs, KeyEvents& events) override {
        if (!active_) return;  // restored: nothing left to read from
        const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1000000;
        for (;;) {
            const bool interrupted = handleSignals(events);
            const Reading r = readKeys(events);
            if (interrupted || r.delivered) return;
            // ncurses may hold values that poll() cannot see: read them first.
            if (!r.drained) continue;
            const int wait = timeoutMs < 0 ? -1 : std::max(0, CeilMs(deadline - NowNs()));
            waitInput(wait);
            if (wait == 0) return;
        }
    }

    void delay(int ms, KeyEvents& events) override {
        if (!active_) return;
        const int64_t deadline = NowNs() + int64_t{ms} * 1000000;
        handleSignals(events);
        for (int64_t left = deadline - NowNs(); left > 0 && active_; left = deadline - NowNs())
            pump(CeilMs(left), events);
    }

    bool takeInterrupt() override { return signals_ && signals_->takeInterrupt(); }

    void restore() override {
        if (!active_) return;
        active_ = false;
        tcflush(fd_, TCIFLUSH);
        curs_set(1);
        endwin();
        if (styled_) writeTty(resetStyle_);
        showTitle("");
        tcsetattr(fd_, TCSADRAIN, &saved_);
        delscreen(screen_);
        screen_ = nullptr;
        signals_.reset();
    }

    void writeAfterRestore(std::string_view text) override { writeTty(text); }

private:
    // Gives back the signal handlers first, so no handler writes to the pipe
    // once it is closed; then the pipe and the tty.
    void releaseOs() {
        signals_.reset();
        if (file_) {
            fclose(file_);  // closes fd_ too
            file_ = nullptr;
        } else {
            close(fd_);
        }
        fd_ = -1;
    }

    // True when a Ctrl-Break was delivered. Throws at a termination signal.
    bool handleSignals(KeyEvents& events) {
        if (const int sig = signals_->endSignal()) throw ProgramEnd{128 + sig};
        if (signals_->takeResize()) resize();
        if (signals_->takeInterrupt()) {
            events.ctrlBreak();
            return true;
        }
        return false;
    }

    struct Reading {
        bool delivered;  // a key or a Ctrl-Break
        bool drained;    // nothing more to read for now
    };

    Reading readKeys(KeyEvents& events) {
        Delivered out(events);
        for (int n = 0; n < kReadChunk; ++n) {
            const int k = wgetch(stdscr);
            if (k == ERR) {
                decoder_.idle(out);
                return {out.any, true};
            }
            if (k != KEY_RESIZE) decoder_.feed(k, out);  // our SIGWINCH handler has resizing in hand
        }
        return {out.any, false};
    }

    void waitInput(int timeoutMs) {
        std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{signals_->wakeFd(), POLLIN, 0}};
        const int n = poll(fds.data(), fds.size(), timeoutMs);
        if (n <= 0) return;  // timeout, or a signal: the caller looks at both
        if (fds[1].revents & POLLIN) signals_->drain();
        // A hung-up terminal polls readable and reads as end of file for
        // ever; it is gone, as if SIGHUP had come (which it need not: the
        // session leader may outlive the hang-up).
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw ProgramEnd{128 + SIGHUP};
    }

    void resize() {
        winsize ws{};
        // resize_term, not resizeterm: the latter queues a KEY_RESIZE for us to read.
        if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
        clearok(curscr, TRUE);
        erase();
        draw();
    }

    void draw() {
        if (!active_ || !havePicture_) return;
        const ScreenModel& s = last_;
        const int rows = std::min(LINES, ScreenModel::kRows);
        const int cols = std::min(COLS, ScreenModel::kCols);
        // Scroll the view only as far as needed to keep the cursor's row in it.
        const int cursorRow = s.row - 1;
        if (cursorRow < top_) top_ = cursorRow;
        if (cursorRow >= top_ + rows) top_ = cursorRow - rows + 1;
        top_ = std::max(0, std::min(top_, ScreenModel::kRows - rows));

        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) drawCell(y, x, s.at(x + 1, top_ + y + 1), s.startupAttr);
        const std::string title = drawStatus(rows);

        const int cy = cursorRow - top_;
        const int cx = s.col - 1;
        const bool inView = cy >= 0 && cy < rows && cx < cols;
        const bool show = s.cursorVisible() && inView;
        const bool newlyShown = show && !cursorShown_;
        if (inView) wmove(stdscr, cy, cx);
        if (show != cursorShown_) {
            curs_set(show ? 1 : 0);
            cursorShown_ = show;
        }
        wrefresh(stdscr);
        // The only visible shape the tools set is the PC's underline. Sent
        // at every showing, after curs_set's own sequence, which may bring a
        // shape of its own.
        if (newlyShown && !underline_.empty()) {
            writeTty(underline_);
            styled_ = true;
        }
        showTitle(title);
    }

    // Code page 437 characters the user's character set can show; the rest
    // (and control codes, which the tools never write) are drawn as '?'.
    void findGlyphs() {
        for (int code = 0x80; code <= 0xFF; ++code) {
            const auto w = static_cast<wchar_t>(UnicodeFromCp437(static_cast<uint8_t>(code)));
            char bytes[MB_LEN_MAX];
            std::mbstate_t state{};
            glyphs_[static_cast<size_t>(code - 0x80)] = std::wcrtomb(bytes, w, &state) == static_cast<size_t>(-1) ? 0 : w;
        }
    }

    void drawCell(int y, int x, const Cell& c, uint8_t startupAttr) {
        const attr_t a = colours_.of(c.attr, startupAttr);
        if (c.ch >= 0x80 && glyphs_[c.ch - 0x80u] != 0) {
            const wchar_t text[2] = {glyphs_[c.ch - 0x80u], 0};
            cchar_t cc;
            setcchar(&cc, text, a & ~A_COLOR, static_cast<short>(PAIR_NUMBER(a)), nullptr);
            mvwadd_wch(stdscr, y, x, &cc);
            return;
        }
        const chtype ch = (c.ch >= 0x20 && c.ch < 0x7F) ? c.ch : (c.ch == 0 ? ' ' : '?');
        mvwaddch(stdscr, y, x, ch | a);
    }

    // The fixture's lines: below the tool screen, beside it, or in the
    // title (see PlaceStatus). Returns the title they need ("" when none).
    std::string drawStatus(int rows) {
        if (!status_) return {};
        const StatusPanel panel = PlaceStatus(status_(), LINES, COLS);
        switch (panel.place) {
            case StatusPanel::Place::Below:
                for (size_t i = 0; i < panel.lines.size(); ++i) {
                    const int y = ScreenModel::kRows + static_cast<int>(i);
                    wmove(stdscr, y, 0);
                    wclrtoeol(stdscr);
                    mvwaddnstr(stdscr, y, 0, panel.lines[i].c_str(), COLS);
                }
                break;
            case StatusPanel::Place::Beside:
                for (int y = 0; y < rows; ++y) {
                    wmove(stdscr, y, ScreenModel::kCols);
                    wclrtoeol(stdscr);
                    if (y < static_cast<int>(panel.lines.size()))
                        mvwaddnstr(stdscr, y, StatusPanel::kBesideColumn, panel.lines[static_cast<size_t>(y)].c_str(),
                                   COLS - StatusPanel::kBesideColumn);
                }
                break;
            case StatusPanel::Place::Title: break;
        }
        return panel.title;
    }

    // The user's own title is pushed before we first set ours and popped when
    // ours is no longer needed.
    void showTitle(const std::string& title) {
        if (title == title_) return;
        std::string seq;
        if (title.empty())
            seq = kPopTitle;
        else
            seq = (title_.empty() ? std::string(kPushTitle) : std::string()) + "\033]2;" + title + "\007";
        title_ = title;
        writeTty(seq);
    }

    // Straight to the tty, after ncurses has flushed what it had.
    void writeTty(std::string_view text) {
        [[maybe_unused]] ssize_t n = write(fd_, text.data(), text.size());
    }

    static constexpr const char* kPushTitle = "\033[22;0t";
    static constexpr const char* kPopTitle = "\033[23;0t";

    std::function<std::vector<std::string>()> status_;
    int fd_ = -1;
    FILE* file_ = nullptr;
    SCREEN* screen_ = nullptr;
    termios saved_{};
    std::optional<SessionSignals> signals_;
    bool active_ = false;

    ScreenModel last_;
    bool havePicture_ = false;
    int top_ = 0;
    bool cursorShown_ = false;
    CursesColours colours_;
    std::string title_;  // ours as shown, "" while the user's own is up
    KeyDecoder decoder_;
    std::array<wchar_t, 128> glyphs_{};  // code page 437 0x80..0xFF as drawn, 0: not in the user's set
    std::string underline_;   // sets the steady underline cursor, "" when terminfo has none
    std::string resetStyle_;  // gives the user's cursor style back
    bool styled_ = false;     // underline_ was sent
};

}  // namespace

std::unique_ptr<Terminal> MakeCursesTerminal(std::function<std::vector<std::string>()> status) {
    return std::make_unique<CursesTerminal>(std::move(status));
}

}  // namespace platform
