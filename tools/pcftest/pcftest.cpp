// SPDX-License-Identifier: MIT
// The expander output test's main flow.
#include "tools/pcftest/pcftest.h"

#include <string_view>

#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "lib/screen.h"

namespace {
constexpr std::string_view kNotice = "Dilenske nastroje ";
static_assert(kNotice.size() == 18);

// Prints the shared OutputValue, not a pin reading, so callers set it first; clearing the line
// keeps digits of 255 from trailing a later 0.
void ShowOutput() {
    GoTo(28, 10);
    ClearToEndOfLine();
    Write("Vystupni hodnota je : ", OutputValue);
}
}  // namespace

const app::ToolInfo kPcftestInfo{
    "pcftest",
    "Writes a typed value 0..255 to the PCF8574's pins, holds it until the next key, then sets the pins to 0.\n"
    "Keys: 1-4 choose COM1-COM4, type a value and Enter, SPACE (any key) for a new value, ESC ends.",
    true};

void PcftestMain() {
    // Set before the first ExpanderWrite, so it already applies to that write.
    NoAnswerReaction = StopOnNoAnswer;
    SetUpScreen();
    GoTo(23, 2);
    Write(kNotice, "TEST IO PCF8574 ");
    ChoosePort(27);
    Delay(500);
    LinesOff();
    Delay(500);
    BusIdle();
    ClearScreen();
    do {
        ShowCursor();
        GoTo(25, 2);
        Write("UKONCENI PROGRAMU STISKNI <ESC>");
        GoTo(22, 4);
        ClearToEndOfLine();
        Write("NOVE ZADANI HODNOTY STISKNI MEZERNIK");
        GoTo(25, 7);
        ClearToEndOfLine();
        Write("ZADEJ HODNOTU 0 AZ MAX 255 : ");
        OutputValue = ReadByteValue(RestOfLine::Keep);
        HideCursor();
        ExpanderWrite(OutputValue);
        ShowOutput();
        WaitForKey();  // the pins hold the value only while waiting here
        // ShowOutput prints this variable, so zeroing the pins alone would leave the old value on
        // screen.
        OutputValue = 0;
        ExpanderWrite(0);
        ShowOutput();
        // Read after the pins are back at 0, so ESC also ends the hold first.
        LastKey = static_cast<char>(ReadKey());
    } while (LastKey != 27);
    // A PCF8574 pin written 1 is only weakly pulled up, so 255 leaves no pin driven low, unlike
    // the 0 between values.
    ExpanderWrite(255);
    Delay(500);
    LinesOff();
    ShowCursor();
    ClearScreen();
    ResetToStartupAttribute();
    ClearScreen();
    ShowCursor();
}
