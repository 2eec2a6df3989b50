// SPDX-License-Identifier: MIT
// The tool library's globals and their reset.
#include "lib/globals.h"

int16_t PortBase = 0;
char LastKey = 0;
uint8_t OutputValue = 0;
uint8_t ExpanderAddress = 0x20;
NoAnswerHandler NoAnswerReaction = nullptr;

void ResetGlobals() {
    PortBase = 0;
    LastKey = 0;
    OutputValue = 0;
    ExpanderAddress = 0x20;
    NoAnswerReaction = nullptr;
}
