// SPDX-License-Identifier: MIT
// The tool library's globals: they live for the whole run and start at zero
// (the expander address at its default).
#pragma once

#include <cstdint>

extern int16_t PortBase;     // 0: no port chosen yet
extern char LastKey;         // the last key a tool read
extern uint8_t OutputValue;  // the value typed in the current pass of an expander tool

// 7-bit address of the expander the transactions talk to (0x20: its address pins tied low).
extern uint8_t ExpanderAddress;

// What a tool does when a byte is not acknowledged; run by the bus while the
// acknowledge clock is still high. nullptr: nothing, the bus only reports.
using NoAnswerHandler = void (*)();
extern NoAnswerHandler NoAnswerReaction;

// Every global back to its start value, for a new run in the same process.
void ResetGlobals();
