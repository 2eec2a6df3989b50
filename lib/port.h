// SPDX-License-Identifier: MIT
// Port choice and the fixed line states of the serial port's outputs.
#pragma once

#include <cstdint>

#include "lib/globals.h"

// Shows the port prompt at (promptColumn, 4) and sets PortBase from the key.
// ESC ends the tool cleanly with no line touched; other keys are ignored.
void ChoosePort(int promptColumn);

// Sets PortBase for COM1..COM4 (com 1..4) without a prompt.
void UsePort(int com);

// PortBase + offset with the 16-bit signed overflow check (runtime error 215)
// and the 0..65535 check (201).
uint16_t PortAddress(int offset);

void PortWrite(int offset, uint8_t value);
uint8_t PortRead(int offset);

void LinesOff();  // DTR, RTS inactive; TXD at mark
void BusIdle();   // DTR, RTS active; TXD unchanged
void LinesOn();   // DTR, RTS active; TXD at space (break)
