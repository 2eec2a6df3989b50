// SPDX-License-Identifier: MIT
// The no-answer reactions: screen work on top of the bus's acknowledge.
#include "lib/no_answer.h"

#include "lib/port.h"
#include "lib/screen.h"

void StopOnNoAnswer() {
    ClearScreen();
    WriteLine("IO neodpovida");
    WriteLine("Pokracuj stiskem libovolne klavesy");
    WaitForKey();  // the key stays queued
    LinesOff();    // until here the lines stay at code 3, no stop condition
    RestoreScreen();
    EndProgram(0);
}

void ReportNoAnswer() { WriteLine("IO neodpovida"); }
