// SPDX-License-Identifier: MIT
// The PC text console the tools run on: screen model operations, the
// keyboard queue with extended keys, the 128-byte write buffer with nested
// writes, line input with its editing keys, delays and Ctrl-Break.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console/keys.h"
#include "base/program_end.h"
#include "platform/console/screen_model.h"
#include "platform/console/terminal.h"

namespace platform {

class Console final : private KeyEvents {
public:
    static constexpr size_t kWriteBufferSize = 128;
    static constexpr size_t kLineBufferSize = 128;
    static constexpr size_t kMaxLineChars = 126;

    explicit Console(Terminal& terminal);

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    const ScreenModel& screen() const { return screen_; }

    // Screen operations.
    void clearScreen();
    void clearToEndOfLine();
    void goTo(int col, int row);  // outside the screen: ignored
    void setTextColour(int c);
    void setBackgroundColour(int c);
    void resetToStartupAttribute();
    uint8_t attribute() const { return attr_; }
    void setCursorShape(uint8_t start, uint8_t end);

    // A write collects items and shows them at its end (or when the buffer
    // fills). A write begun while another collects shares its buffer, so the
    // outer items collected so far come out first, on the same row.
    void beginWrite();
    void putText(std::string_view text);
    void putNumber(long value);
    void endWrite(bool lineEnd = false);

    // Keyboard.
    bool keyAvailable();     // never takes the key; a pending Ctrl-Break counts
    void waitKeyAvailable(); // blocks until keyAvailable() would say true
    uint8_t readKey();       // extended key: 0, then its scan code
    void dropPendingScan();  // the scan code of an extended key whose 0 was read: gone

    // Typed input as the value reader sees it: the next character of the
    // line buffer, collecting a new line when it is used up.
    uint8_t peekInputChar();
    void takeInputChar();
    void discardInputLine();  // up to and including the line end

    void delay(int ms);

    // Ends the program; a pending Ctrl-Break is honoured first (exit 255).
    [[noreturn]] void endProgram(int exitCode);

    // Flushes pending output and brings the terminal up to date.
    void present();

private:
    void key(KeyCode k) override;
    void ctrlBreak() override;

    void emit(uint8_t ch);      // one character at the cursor, with wrap and scroll
    void scrollUp();
    void newline();
    void flushWriteBuffer();
    void checkBreak();          // acts on a noted Ctrl-Break
    void collectLine();
    void echoErase();

    Terminal& terminal_;
    ScreenModel screen_;
    uint8_t attr_;
    uint8_t startupAttr_;

    bool breakNoted_ = false;  // a Ctrl-Break not yet acted on
    std::deque<KeyCode> keys_;
    bool scanPending_ = false;
    uint8_t pendingScan_ = 0;

    std::string writeBuffer_;

    std::array<uint8_t, kLineBufferSize> line_{};
    size_t lineEnd_ = 0;   // characters of the current line, CR LF included
    size_t linePos_ = 0;   // next character for the value reader
};

}  // namespace platform
