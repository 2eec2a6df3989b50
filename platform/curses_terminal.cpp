// The terminal driver: shows the 80x25 screen model with ncurses on /dev/tty,
// turns the terminal's key sequences into PC key codes, and waits in poll()
// so that a tool waiting for a key costs no CPU.
#include "platform/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/console.h"
#include "platform/curses_keys.h"
#include "platform/program_end.h"

namespace platform {

namespace {

// What the signal handlers leave for the next pump. One terminal per process.
std::atomic<int> g_endSignal{0};
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_resized{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int g_wakeWrite = -1;  // self-pipe: a signal between two polls still wakes the next one

constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGWINCH};

void Wake() {
    if (g_wakeWrite < 0) return;
    const int saved = errno;
    const char b = 0;
    [[maybe_unused]] ssize_t n = write(g_wakeWrite, &b, 1);
    errno = saved;
}

void OnSignal(int sig) {
    switch (sig) {
        case SIGINT:
            NoteCtrlBreak();
            g_interrupted.store(true);
            break;
        case SIGWINCH: g_resized.store(true); break;
        default: g_endSignal.store(sig); break;
    }
    Wake();
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// poll() takes whole milliseconds; rounding up never ends a wait early.
int CeilMs(int64_t ns) { return static_cast<int>((ns + 999999) / 1000000); }

// PC colour order (blue before red) to curses' (red before blue).
constexpr std::array<short, 8> kPcToCurses{COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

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
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
            const std::string why = std::strerror(errno);
            close(fd_);
            throw std::runtime_error("no terminal: wake-up pipe: " + why);
        }
        wakeRead_ = pipeFds[0];
        g_wakeWrite = pipeFds[1];
        g_endSignal.store(0);
        g_interrupted.store(false);
        g_resized.store(false);
        // Ours before newterm: ncurses only catches signals still at their default,
        // and its own SIGINT/SIGTERM handlers would end the process behind our back.
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the wait must wake
        for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &sa, &oldActions_[i]);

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
        if (has_colors()) {
            start_color();
            use_default_colors();
            colours16_ = COLORS >= 16;
        }
        pairs_.fill(-1);
        curs_set(0);
        cursorShown_ = false;
        active_ = true;
    }

    ~CursesTerminal() override { restore(); }

    void present(const ScreenModel& screen) override {
        last_ = screen;
        havePicture_ = true;
        draw();
    }

    void pump(int timeoutMs, KeyEvents& events) override {
        if (!active_) return;  // restored: nothing left to read from
        const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1000000;
        for (;;) {
            bool delivered = handleSignals(events);
            delivered |= readKeys(events);
            if (delivered || timeoutMs == 0) return;
            int wait = -1;
            if (timeoutMs > 0) {
                const int64_t left = deadline - NowNs();
                if (left <= 0) return;
                wait = CeilMs(left);
            }
            waitInput(wait);
        }
    }

    void delay(int ms, KeyEvents& events) override {
        const int64_t deadline = NowNs() + int64_t{ms} * 1000000;
        handleSignals(events);
        for (int64_t left = deadline - NowNs(); left > 0 && active_; left = deadline - NowNs())
            pump(CeilMs(left), events);
    }

    void restore() override {
        if (!active_) return;
        active_ = false;
        tcflush(fd_, TCIFLUSH);
        curs_set(1);
        endwin();
        showTitle("");
        tcsetattr(fd_, TCSADRAIN, &saved_);
        delscreen(screen_);
        screen_ = nullptr;
        releaseOs();
    }

private:
    // Gives back the signal handlers first, so no handler writes to the pipe
    // once it is closed; then the pipe and the tty.
    void releaseOs() {
        for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &oldActions_[i], nullptr);
        close(g_wakeWrite);
        g_wakeWrite = -1;
        close(wakeRead_);
        wakeRead_ = -1;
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
        if (const int sig = g_endSignal.load()) throw ProgramEnd{128 + sig};
        if (g_resized.exchange(false)) resize();
        if (g_interrupted.exchange(false)) {
            events.ctrlBreak();
            return true;
        }
        return false;
    }

    bool readKeys(KeyEvents& events) {
        bool delivered = false;
        for (int k; (k = wgetch(stdscr)) != ERR;) {
            if (k == KEY_RESIZE) continue;  // our SIGWINCH handler has it in hand
            const Decoded d = DecodeKey(k);
            switch (d.kind) {
                case Decoded::Kind::Key:
                    events.key(d.key);
                    delivered = true;
                    break;
                case Decoded::Kind::Break:
                    events.ctrlBreak();
                    delivered = true;
                    break;
                case Decoded::Kind::None: break;
            }
        }
        return delivered;
    }

    void waitInput(int timeoutMs) {
        std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wakeRead_, POLLIN, 0}};
        const int n = poll(fds.data(), fds.size(), timeoutMs);
        if (n <= 0) return;  // timeout, or a signal: the caller looks at both
        if (fds[1].revents & POLLIN) {
            char buf[64];
            while (read(wakeRead_, buf, sizeof buf) > 0) {
            }
        }
        // A terminal that went away would make poll return at once forever.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLIN))
            throw ProgramEnd{128 + SIGHUP};
    }

    void resize() {
        winsize ws{};
        // resize_term, not resizeterm: the latter queues a KEY_RESIZE for us to read.
        if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
        clearok(curscr, TRUE);
        erase();
        draw();
    }

    attr_t cellAttributes(uint8_t attr, uint8_t startupAttr) {
        if (attr == startupAttr) return A_NORMAL;  // pair 0: the terminal's own colours
        attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
        const int fg = attr & 0x0F;
        const int bg = (attr >> 4) & 0x07;
        if (!has_colors()) return a | (bg != 0 ? A_REVERSE : A_NORMAL) | (fg >= 8 ? A_BOLD : A_NORMAL);
        short cfg = kPcToCurses[fg & 7];
        if (fg >= 8) {
            if (colours16_)
                cfg = static_cast<short>(cfg + 8);
            else
                a |= A_BOLD;
        }
        const short cbg = kPcToCurses[bg];
        const size_t slot = static_cast<size_t>(cfg * 8 + bg);
        if (pairs_[slot] < 0) {
            if (nextPair_ >= COLOR_PAIRS) return a;
            init_pair(static_cast<short>(nextPair_), cfg, cbg);
            pairs_[slot] = static_cast<short>(nextPair_++);
        }
        return a | COLOR_PAIR(pairs_[slot]);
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

        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                const Cell& c = s.at(x + 1, top_ + y + 1);
                const chtype ch = (c.ch >= 0x20 && c.ch < 0x7F) ? c.ch : (c.ch == 0 ? ' ' : '?');
                mvwaddch(stdscr, y, x, ch | cellAttributes(c.attr, s.startupAttr));
            }
        }
        const std::string title = drawStatus(rows);

        const int cy = cursorRow - top_;
        const int cx = s.col - 1;
        const bool inView = cy >= 0 && cy < rows && cx < cols;
        const bool show = s.cursorVisible() && inView;
        if (inView) wmove(stdscr, cy, cx);
        if (show != cursorShown_) {
            curs_set(show ? 1 : 0);
            cursorShown_ = show;
        }
        wrefresh(stdscr);
        showTitle(title);
    }

    // The fixture's lines: below the tool screen when they fit, else in the
    // title. Returns the title they need ("" when none).
    std::string drawStatus(int rows) {
        if (!status_) return {};
        const std::vector<std::string> lines = status_();
        const int needed = ScreenModel::kRows + static_cast<int>(lines.size());
        if (rows == ScreenModel::kRows && LINES >= needed) {
            for (size_t i = 0; i < lines.size(); ++i) {
                const int y = ScreenModel::kRows + static_cast<int>(i);
                wmove(stdscr, y, 0);
                wclrtoeol(stdscr);
                mvwaddnstr(stdscr, y, 0, lines[i].c_str(), COLS);
            }
            return {};
        }
        std::string title;
        for (const std::string& l : lines) {
            if (!title.empty()) title += " | ";
            for (char c : l)
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) title += c;
        }
        return title;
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
        [[maybe_unused]] ssize_t n = write(fd_, seq.data(), seq.size());
    }

    static constexpr const char* kPushTitle = "\033[22;0t";
    static constexpr const char* kPopTitle = "\033[23;0t";

    std::function<std::vector<std::string>()> status_;
    int fd_ = -1;
    FILE* file_ = nullptr;
    SCREEN* screen_ = nullptr;
    termios saved_{};
    std::array<struct sigaction, kSignals.size()> oldActions_{};
    int wakeRead_ = -1;
    bool active_ = false;

    ScreenModel last_;
    bool havePicture_ = false;
    int top_ = 0;
    bool cursorShown_ = false;
    bool colours16_ = false;
    std::array<short, 16 * 8> pairs_{};
    int nextPair_ = 1;
    std::string title_;  // ours as shown, "" while the user's own is up
};

}  // namespace

std::unique_ptr<Terminal> MakeCursesTerminal(std::function<std::vector<std::string>()> status) {
    return std::make_unique<CursesTerminal>(std::move(status));
}

}  // namespace platform
