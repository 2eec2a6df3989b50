// The two-wire bus master on the modem-control lines and the two expander
// transactions. DTR is SDA, RTS is SCL, CTS reads SDA back.
#pragma once

#include <cstdint>

enum class NoAnswer { Stop, Report };
extern NoAnswer NoAnswerReaction;  // chosen by the tool before the first transaction

void BusPause();
void BusStart();
void BusStop();
void WriteBusByte(uint8_t b);
uint8_t ReadBusByte();
void SendNoAck();

void ExpanderWrite(uint8_t v);
uint8_t ExpanderRead();
