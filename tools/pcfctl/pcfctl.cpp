// SPDX-License-Identifier: MIT
// Expander control's main flow: a scrolling log of written and read bytes.
#include "tools/pcfctl/pcfctl.h"

#include <string_view>

#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "lib/screen.h"

namespace {
constexpr std::string_view kNotice = "Dilna, nastroje ";
static_assert(kNotice.size() == 16);
}  // namespace

const app::ToolInfo kPcfctlInfo{
    "pcfctl",
    "Writes each typed byte 0..255 to the PCF8574's pins, reads the pins back and prints them; 0 ends.\n"
    "Keys: 1-4 choose COM1-COM4, then type a value and Enter.",
    true};

void PcfctlMain() {
    NoAnswerReaction = ReportNoAnswer;
    SetUpScreen();
    GoTo(26, 2);
    Write(kNotice, "Ovladani PCF ");
    ChoosePort(27);
    ClearScreen();
    Delay(500);
    LinesOff();
    Delay(1000);
    BusIdle();
    do {
        Write("vystupni bajt    ");
        ShowCursor();
        OutputValue = ReadByteValue(RestOfLine::Discard);
        HideCursor();
        ExpanderWrite(OutputValue);
        // A no-answer message of the read lands right behind the label.
        WriteLineWith("vstup = ", [] { return ExpanderRead(); });
    } while (OutputValue != 0);
    RestoreScreen();
    LinesOff();
}
