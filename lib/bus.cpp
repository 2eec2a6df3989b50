// SPDX-License-Identifier: MIT
// The bus steps and the expander's write and read transactions, on the
// master of the session in progress (the bit-banger on the modem-control
// lines, unless the backend brought its own).
#include "lib/bus.h"

#include <cstdint>
#include <vector>

#include "base/bus_master.h"
#include "lib/session.h"

namespace {
constexpr uint8_t kReadBit = 0x01;

BusMaster& Master() { return ThisSession().master(); }

// With no reaction to run at an acknowledge, a transaction is one transfer
// that goes on past a NAK, as the steps would: a master that can send it
// all at once does so, and the bit-banger makes the same line changes.
TransferResult RunOnce(bool read, uint8_t address, std::vector<uint8_t>& data) {
    std::vector<BusMessage> messages{{.read = read, .address = address, .data = data, .ignoreNak = true}};
    const TransferResult r = Master().transfer(messages);
    if (r.fault == BusFault::CtsLag) throw BusError(BusFault::CtsLag, "CTS lags the lines");
    data = std::move(messages[0].data);
    return r;
}
}  // namespace

uint8_t AddressByte(uint8_t address, bool read) { return static_cast<uint8_t>(address << 1 | (read ? kReadBit : 0)); }

void BusPause() {
    // A volatile counter, so the compiler keeps the five empty passes.
    volatile int i = 1;
    while (i <= 5) i = i + 1;
}

void BusStart() { Master().start(); }
void BusStop() { Master().stop(); }
void BusRepeatedStart() { Master().repeatedStart(); }

bool WriteBusByte(uint8_t b) {
    BusMaster& master = Master();
    const bool answered = master.sendByte(b);
    // clock is high here: a stop reaction leaves the lines at code 3
    if (!answered && NoAnswerReaction != nullptr) NoAnswerReaction();
    master.endAcknowledge();
    return answered;
}

bool SendBusByte(uint8_t b) {
    BusMaster& master = Master();
    const bool answered = master.sendByte(b);
    master.endAcknowledge();
    return answered;
}

uint8_t ReadBusByte() { return Master().receiveByte(); }
void SendAck() { Master().answer(true); }
void SendNoAck() { Master().answer(false); }

bool AddressAnswers(uint8_t address) {
    if (NoAnswerReaction == nullptr) {
        std::vector<uint8_t> none;
        return !RunOnce(false, address, none).firstNak;
    }
    BusStart();
    const bool answered = WriteBusByte(AddressByte(address, false));
    BusStop();
    return answered;
}

bool ExpanderWrite(uint8_t v) {
    if (NoAnswerReaction == nullptr) {
        std::vector<uint8_t> data{v};
        return !RunOnce(false, ExpanderAddress, data).firstNak;
    }
    BusStart();
    const bool addressed = WriteBusByte(AddressByte(ExpanderAddress, false));
    const bool taken = WriteBusByte(v);
    BusStop();
    return addressed && taken;
}

uint8_t ExpanderRead(bool* answered) {
    if (NoAnswerReaction == nullptr) {
        std::vector<uint8_t> data(1);
        const TransferResult r = RunOnce(true, ExpanderAddress, data);
        if (answered != nullptr) *answered = !r.firstNak;
        return data[0];
    }
    BusStart();
    const bool addressed = WriteBusByte(AddressByte(ExpanderAddress, true));
    const uint8_t v = ReadBusByte();
    SendNoAck();
    BusStop();
    if (answered != nullptr) *answered = addressed;
    return v;
}
