// SPDX-License-Identifier: MIT
// The line voltage test's main flow.
#include "tools/linetest/linetest.h"

#include <cctype>
#include <string_view>

#include "lib/port.h"
#include "lib/screen.h"

namespace {
constexpr std::string_view kNotice = "Dilenske nastroje: ";
static_assert(kNotice.size() == 19);
constexpr std::string_view kTitle = "TEST NAPETI VYSTUPU DTR RTS TXD ";

void WriteTitle() {
    GoTo(13, 2);
    Write(kNotice, kTitle);
}
}  // namespace

const app::ToolInfo kLinetestInfo{
    "linetest",
    "Switches DTR, RTS and TXD of a serial port together, so their voltages can be measured.\n"
    "Keys: 1-4 choose COM1-COM4, Z switches the outputs on, V off, ESC ends.",
    false};

void LinetestMain() {
    SetUpScreen();
    WriteTitle();
    ChoosePort(26);
    Delay(1000);
    LinesOff();
    ClearScreen();
    HideCursor();
    WriteTitle();
    GoTo(23, 4);
    Write("UKONCENI PROGRAMU STISKNI {ESC}");
    GoTo(25, 6);
    Write("<Z>APNUTI <V>YPNUTI VYSTUPU ");
    for (;;) {
        WaitForKey();
        LastKey = static_cast<char>(std::toupper(ReadKey()));
        if (LastKey == 'Z') {
            LinesOn();
            GoTo(30, 8);
            Write("VYSTUPY ZAPNUTY ");
            ClearToEndOfLine();
        } else if (LastKey == 'V') {
            LinesOff();
            GoTo(30, 8);
            Write("VYSTUPY VYPNUTY ");
            ClearToEndOfLine();
        } else if (LastKey == 27) {
            break;
        }
    }
    LinesOff();
    ShowCursor();
    ResetToStartupAttribute();
    ClearScreen();
}
