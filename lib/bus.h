// SPDX-License-Identifier: MIT
// The bus steps and the expander transactions, on the session's bus master
// (by default bit by bit on the modem-control lines: DTR is SDA, RTS is
// SCL, CTS reads SDA back). The bus only reports whether a byte was
// answered; the tool's reaction is its NoAnswerReaction (lib/no_answer.h),
// run at the acknowledge.
#pragma once

#include <cstdint>

#include "lib/globals.h"

void BusPause();
void BusStart();
void BusStop();
// A START inside a transfer, from the clock low between bytes: SDA is
// released while SCL is low, SCL rises, SDA falls while SCL is high, SCL
// falls. The addressed device sees a new address byte without a STOP.
void BusRepeatedStart();

// The address byte of a 7-bit address: the address, then the read bit.
uint8_t AddressByte(uint8_t address, bool read);

// Sends b and clocks its acknowledge. True when a slave pulled SDA low; an
// unanswered byte runs NoAnswerReaction while the acknowledge clock is still
// high, before the clock falls.
bool WriteBusByte(uint8_t b);
// The same without NoAnswerReaction: the caller decides what a missing
// acknowledge means.
bool SendBusByte(uint8_t b);
uint8_t ReadBusByte();
// The ninth clock of a received byte with SDA pulled low: another byte is wanted.
void SendAck();
void SendNoAck();

// START, the address byte of a write to the 7-bit address, STOP: no data
// is written. True when a device acknowledged.
bool AddressAnswers(uint8_t address);

// The expander at ExpanderAddress. True when every byte was acknowledged.
bool ExpanderWrite(uint8_t v);
// answered (when given) tells whether the address byte was acknowledged.
uint8_t ExpanderRead(bool* answered = nullptr);
