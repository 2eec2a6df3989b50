// SPDX-License-Identifier: MIT
// The console's behaviour to the character: the tools' screens depend on it.
#include "platform/console/console.h"

#include <algorithm>
#include <string>


namespace platform {

namespace {
constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kCtrlS = 19;
}  // namespace

Console::Console(Terminal& terminal) : terminal_(terminal) {
    // Linux gives us no cell to read the start-up attribute from; the
    // terminal shows this attribute in its own default colours.
    startupAttr_ = screen_.at(1, 1).attr & 0x7F;
    attr_ = startupAttr_;
    screen_.startupAttr = startupAttr_;
}

void Console::clearScreen() {
    for (Cell& c : screen_.cells) c = Cell{' ', attr_};
    screen_.col = 1;
    screen_.row = 1;
}

void Console::clearToEndOfLine() {
    for (int c = screen_.col; c <= ScreenModel::kCols; ++c) screen_.at(c, screen_.row) = Cell{' ', attr_};
}

void Console::goTo(int col, int row) {
    if (col < 1 || col > ScreenModel::kCols || row < 1 || row > ScreenModel::kRows) return;
    screen_.col = col;
    screen_.row = row;
}

void Console::setTextColour(int c) {
    const uint8_t colour = static_cast<uint8_t>(c);
    uint8_t a = static_cast<uint8_t>((attr_ & 0x70) | (colour & 0x0F));
    if (colour > 15) a |= 0x80;
    attr_ = a;
}

void Console::setBackgroundColour(int c) {
    attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((c & 7) << 4));
}

void Console::resetToStartupAttribute() { attr_ = startupAttr_; }

void Console::setCursorShape(uint8_t start, uint8_t end) {
    // A terminal shows the cursor or not; the end line changes nothing it can show.
    (void)end;
    screen_.cursorStart = start;
}

void Console::scrollUp() {
    std::copy(screen_.cells.begin() + ScreenModel::kCols, screen_.cells.end(), screen_.cells.begin());
    for (int c = 1; c <= ScreenModel::kCols; ++c) screen_.at(c, ScreenModel::kRows) = Cell{' ', attr_};
}

void Console::newline() {
    if (++screen_.row > ScreenModel::kRows) {
        scrollUp();
        screen_.row = ScreenModel::kRows;
    }
}

void Console::emit(uint8_t ch) {
    switch (ch) {
        case '\r': screen_.col = 1; return;
        case '\n': newline(); return;
        case 7: return;  // bell: nothing to show
        case 8:
            if (screen_.col > 1) --screen_.col;
            return;
        default: break;
    }
    screen_.at(screen_.col, screen_.row) = Cell{ch, attr_};
    if (++screen_.col > ScreenModel::kCols) {
        screen_.col = 1;
        newline();
    }
}

// Every write collects into the one buffer, which is what makes a nested
// write show the outer items first: nothing to set up here.
void Console::beginWrite() {}

void Console::putText(std::string_view text) {
    for (char c : text) {
        writeBuffer_.push_back(c);
        if (writeBuffer_.size() == kWriteBufferSize) flushWriteBuffer();
    }
}

void Console::putNumber(long value) { putText(std::to_string(value)); }

void Console::endWrite(bool lineEnd) {
    if (lineEnd) putText("\r\n");
    flushWriteBuffer();
    checkBreak();
}

void Console::flushWriteBuffer() {
    for (char c : writeBuffer_) emit(static_cast<uint8_t>(c));
    writeBuffer_.clear();
}

void Console::checkBreak() {
    // A Ctrl-Break from outside is noted whenever it comes, not only at a key wait.
    if (terminal_.takeInterrupt()) breakNoted_ = true;
    if (!breakNoted_) return;
    breakNoted_ = false;
    keys_.clear();
    scanPending_ = false;
    flushWriteBuffer();
    for (char c : std::string_view("^C\r\n")) emit(static_cast<uint8_t>(c));
    terminal_.present(screen_);
    throw ProgramEnd{kExitCtrlBreak};
}

void Console::key(KeyCode k) { keys_.push_back(k); }

void Console::ctrlBreak() { breakNoted_ = true; }

void Console::present() {
    flushWriteBuffer();
    terminal_.present(screen_);
}

bool Console::keyAvailable() {
    terminal_.pump(0, *this);
    return scanPending_ || !keys_.empty() || breakNoted_;
}

void Console::waitKeyAvailable() {
    present();
    while (!(scanPending_ || !keys_.empty() || breakNoted_)) terminal_.pump(-1, *this);
}

uint8_t Console::readKey() {
    for (;;) {
        checkBreak();
        if (scanPending_) {
            scanPending_ = false;
            return pendingScan_;
        }
        if (!keys_.empty()) {
            const KeyCode k = keys_.front();
            keys_.pop_front();
            if (k.ch == 0) {
                scanPending_ = true;
                pendingScan_ = k.scan;
            }
            return k.ch;
        }
        present();
        terminal_.pump(-1, *this);
    }
}

void Console::dropPendingScan() { scanPending_ = false; }

void Console::delay(int ms) {
    present();
    terminal_.delay(ms, *this);
}

void Console::endProgram(int exitCode) {
    flushWriteBuffer();
    checkBreak();
    terminal_.present(screen_);
    throw ProgramEnd{exitCode};
}

// Erasing one echoed character: back one column (never to the row above),
// a blank, back again.
void Console::echoErase() {
    if (screen_.col > 1) --screen_.col;
    screen_.at(screen_.col, screen_.row) = Cell{' ', attr_};
}

void Console::collectLine() {
    // What the previous line left in the buffer (with its CR LF) can be
    // brought back with Ctrl-D and Ctrl-F.
    const size_t previousLength = lineEnd_;
    size_t length = 0;
    size_t longest = 0;
    auto restoreOne = [&]() {
        const size_t limit = std::max(previousLength, longest);
        if (length >= limit || length >= kMaxLineChars || line_[length] < ' ') return false;
        emit(line_[length]);
        longest = std::max(longest, ++length);
        return true;
    };
    for (;;) {
        dropPendingScan();  // an extended key has no effect on the line
        const uint8_t k = readKey();
        if (k >= ' ') {
            if (length < kMaxLineChars) {
                line_[length] = k;
                emit(k);
                longest = std::max(longest, ++length);
            }
        } else if (k == key::kBackspace || k == kCtrlS) {
            if (length > 0) {
                --length;
                echoErase();
            }
        } else if (k == key::kEsc || k == kCtrlA) {
            while (length > 0) {
                --length;
                echoErase();
            }
        } else if (k == kCtrlD) {
            restoreOne();
        } else if (k == kCtrlF) {
            while (restoreOne()) {
            }
        } else if (k == key::kEnter) {
            emit('\r');
            emit('\n');
            line_[length] = '\r';
            line_[length + 1] = '\n';
            lineEnd_ = length + 2;
            linePos_ = 0;
            return;
        }
        // Ctrl-Z and every other control character: ignored.
    }
}

uint8_t Console::peekInputChar() {
    if (linePos_ >= lineEnd_) collectLine();
    return line_[linePos_];
}

void Console::takeInputChar() {
    if (linePos_ < lineEnd_) ++linePos_;
}

void Console::discardInputLine() { linePos_ = lineEnd_; }

}  // namespace platform
