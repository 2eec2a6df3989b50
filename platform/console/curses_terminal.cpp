// SPDX-License-Identifier: MIT
// The terminal driver: shows the 80x25 screen model with ncurses on /dev/tty,
// reads the terminal's bytes itself and turns them into PC key codes (ncurses'
// own key reading would merge an ESC with the key after it), and waits in
// poll() so that a tool waiting for a key costs no CPU.
#include "platform/console/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

#include "base/clock.h"
#include "platform/console/cp437.h"
#include "platform/console/curses_colours.h"
#include "platform/console/key_decoder.h"
#include "platform/console/keyboard_modes.h"
#include "platform/console/screen_probe.h"
#include "platform/console/signals.h"
#include "platform/console/status_panel.h"
#include "base/program_end.h"

namespace platform {

namespace {

int64_t NowNs() { return static_cast<int64_t>(MonotonicNanos()); }

// poll() takes whole milliseconds; rounding up never ends a wait early.
int CeilMs(int64_t ns) { return static_cast<int>((ns + 999999) / 1000000); }

// Bytes read per wait at most, so that a signal is acted on between two
// chunks however much was typed or pasted ahead.
constexpr size_t kReadChunk = 32;

// DECSCUSR's steady underline: the PC's normal cursor, scan lines 6 to 7.
constexpr int kSteadyUnderline = 4;
// DECSCUSR 0: the terminal's own default shape, the user's (terminfo's Se
// is a fixed shape in most entries).
constexpr int kDefaultStyle = 0;

// How long a lone ESC may still start a key's sequence, unless the user's
// ESCDELAY (in milliseconds, as for ncurses) says otherwise.
constexpr int kEscDelayMs = 25;
constexpr long kLongestEscDelayMs = 100000;

// How long after the keyboard queries the end of a session still waits for
// the terminal's answers, so that they do not land in the user's shell.
constexpr int64_t kAnswerWaitNs = 200 * 1000000LL;

std::string StringCap(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? std::string() : std::string(s);
}

int EscDelayMs() {
    const char* text = std::getenv("ESCDELAY");
    if (text == nullptr || *text == '\0') return kEscDelayMs;
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || ms < 0 || ms > kLongestEscDelayMs) return kEscDelayMs;
    return static_cast<int>(ms);
}

// Keys read while the session ends: nobody takes them.
class Discarded final : public KeyEvents {
public:
    void key(KeyCode) override {}
    void ctrlBreak() override {}
};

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
        // Ctrl-S and Ctrl-Q are editing keys here, not flow control.
        termios t{};
        if (tcgetattr(fd_, &t) == 0) {
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
            tcsetattr(fd_, TCSANOW, &t);
            def_prog_mode();
        }
        colours_.start();
        const std::string setStyle = StringCap("Ss");
        if (!setStyle.empty()) {
            // Only a style we can take back again; a malformed capability
            // gives no string at all.
            const char* reset = tiparm(setStyle.c_str(), kDefaultStyle);
            if (reset != nullptr) resetStyle_ = reset;
            const char* set = reset != nullptr ? tiparm(setStyle.c_str(), kSteadyUnderline) : nullptr;
            if (set != nullptr) underline_ = set;
        }
        // Without an alternate screen the tool's screen stays when it ends.
        smcup_ = StringCap("smcup");
        rmcup_ = StringCap("rmcup");
        // A title where terminfo says the terminal has one: a status line
        // (tmux, screen) or xterm's title sequences (XT).
        titled_ = !StringCap("tsl").empty() || tigetflag(const_cast<char*>("XT")) > 0;
        findGlyphs();
        curs_set(0);
        cursorShown_ = false;
        escDelayNs_ = int64_t{EscDelayMs()} * 1000000;
        writeTty(modes_.start());
        queriedNs_ = NowNs();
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
            if (!r.drained) continue;
            const int64_t now = NowNs();
            if (timeoutMs >= 0 && now >= deadline) return;
            int wait = timeoutMs < 0 ? -1 : CeilMs(deadline - now);
            // A pending ESC or sequence is decided when the ESC delay ends.
            if (decoder_.pending()) {
                const int esc = std::max(0, CeilMs(lastInputNs_ + escDelayNs_ - now));
                wait = wait < 0 ? esc : std::min(wait, esc);
            }
            waitInput(wait);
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
        awaitAnswers();
        tcflush(fd_, TCIFLUSH);
        // Before the alternate screen is left: the kitty protocol keeps a
        // stack of modes for each screen.
        writeTty(modes_.end());
        curs_set(1);
        endwin();
        if (styled_) writeTty(resetStyle_);
        showTitle("");
        tcsetattr(fd_, TCSADRAIN, &saved_);
        delscreen(screen_);
        screen_ = nullptr;
        signals_.reset();
    }

    // Where the tool's screen stays (no alternate screen, or one the
    // terminal does not use) the text is on it already.
    void writeAfterRestore(std::string_view text) override {
        if (text.empty() || smcup_.empty()) return;
        ScreenProbe probe(smcup_, rmcup_);
        ask(probe);
        // A terminal that does not report its cursor is taken at terminfo's word.
        if (probe.alternateInUse().value_or(true))
            writeTty(text);
        else
            writeTty(probe.cursorBack());
    }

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

    // One chunk of what the terminal sent, decoded; first what was pending
    // when the ESC delay has passed since the last byte came.
    Reading readKeys(KeyEvents& events) {
        Delivered out(events);
        if (decoder_.pending() && NowNs() - lastInputNs_ >= escDelayNs_) decoder_.idle(out);
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return {out.any, true};
        if (p.revents & POLLIN) {
            std::array<uint8_t, kReadChunk> bytes{};
            const ssize_t n = read(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                lastInputNs_ = NowNs();
                for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[static_cast<size_t>(i)], out);
                sendAnswered();
                return {out.any, false};
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {out.any, true};
        }
        // End of file or an error: the terminal is gone, as if SIGHUP had come.
        throw ProgramEnd{128 + SIGHUP};
    }

    // The keyboard modes the terminal's answers call for. Only once a
    // picture went out, so that the alternate screen is up: the kitty
    // protocol's modes are pushed and popped on the same screen.
    void sendAnswered() {
        if (drawn_) writeTty(modes_.answered(decoder_.answers()));
    }

    // At the end: answers still due soon after the queries are read and
    // dropped, so that they do not reach the user's shell.
    void awaitAnswers() {
        Discarded nobody;
        while (modes_.awaiting() && !decoder_.answers().deviceAttributes) {
            const int64_t left = queriedNs_ + kAnswerWaitNs - NowNs();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, CeilMs(left)) <= 0 || !(p.revents & POLLIN)) return;
            std::array<uint8_t, kReadChunk> bytes{};
            const ssize_t n = read(fd_, bytes.data(), bytes.size());
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[static_cast<size_t>(i)], nobody);
        }
    }

    // The probe sent and its answers read, quietly (no echo, no line
    // editing, no signal keys), for as long as the keyboard queries'
    // answers are waited for. A signal meanwhile comes once the terminal
    // is the user's again.
    void ask(ScreenProbe& probe) {
        termios user{};
        if (tcgetattr(fd_, &user) != 0) return;
        termios quiet = user;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        quiet.c_cc[VMIN] = 0;
        quiet.c_cc[VTIME] = 0;
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        if (tcsetattr(fd_, TCSANOW, &quiet) != 0) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            return;
        }
        writeTty(probe.query());
        const int64_t deadline = NowNs() + kAnswerWaitNs;
        for (bool answered = false; !answered;) {
            const int64_t left = deadline - NowNs();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, CeilMs(left)) <= 0 || !(p.revents & POLLIN)) break;
            std::array<char, kReadChunk> bytes{};
            const ssize_t n = read(fd_, bytes.data(), bytes.size());
            if (n <= 0) break;
            answered = probe.feed(std::string_view(bytes.data(), static_cast<size_t>(n)));
        }
        tcsetattr(fd_, TCSADRAIN, &user);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
        if (!drawn_) {
            drawn_ = true;
            sendAnswered();
        }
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
        if (!titled_ || title == title_) return;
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
    KeyboardModes modes_;
    int64_t escDelayNs_ = 0;
    int64_t lastInputNs_ = 0;  // when the last bytes were read
    int64_t queriedNs_ = 0;    // when the keyboard queries went out
    bool drawn_ = false;       // a picture went out
    std::array<wchar_t, 128> glyphs_{};  // code page 437 0x80..0xFF as drawn, 0: not in the user's set
    std::string underline_;   // sets the steady underline cursor, "" when terminfo has none
    std::string resetStyle_;  // gives the user's cursor style back
    bool styled_ = false;     // underline_ was sent
    std::string smcup_, rmcup_;  // the alternate screen as terminfo has it, "" when it has none
    bool titled_ = false;     // the terminal has a title to set
};

}  // namespace

std::unique_ptr<Terminal> MakeCursesTerminal(std::function<std::vector<std::string>()> status) {
    return std::make_unique<CursesTerminal>(std::move(status));
}

}  // namespace platform
