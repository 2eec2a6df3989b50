// SPDX-License-Identifier: MIT
// The simulated two-wire bus: open drain, SDA the wired AND of the master's
// drive and the chips', SCL the master's alone (no chip stretches the
// clock). It follows the lines edge by edge as the chips sample them:
// START and STOP, the address byte, acknowledges, the bytes written to the
// chip addressed and the bits of the bytes it sends. Whatever drives the
// master's side (a UART's modem-control lines, an adapter's bit-bang pins)
// calls drive().
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_chip.h"
#include "sim/sim_clock.h"

namespace platform {

class SimBus {
public:
    // sdaStuckLow: something holds SDA low whatever the master and the chips do.
    explicit SimBus(SimClock& clock, bool sdaStuckLow = false);
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Puts chip on the bus; it must outlive the bus's use. Throws
    // std::invalid_argument when a chip attached before has its address.
    void attach(SimChip& chip);
    bool anyone() const { return !chips_.empty(); }

    // The master's side: sda true releases SDA, scl true drives SCL high.
    // When both move at once the clock falls first and rises last, so a
    // data change that comes with a clock change is an ordinary data
    // change, never a START or STOP.
    void drive(bool sda, bool scl);
    bool sda() const;  // the level on the wire
    bool scl() const { return scl_; }
    bool masterSda() const { return masterSda_; }

private:
    enum class Phase { Idle, Address, AckAddress, Write, AckWrite, Read, AckRead, Ignore };

    void sclRose();
    void sclFell();
    void startCondition();
    void stopCondition();
    void abortByte();
    void releaseChip(bool stop);
    void driveReadBit();
    uint64_t nowUs() { return clock_.nowUs(); }

    SimClock& clock_;
    const bool sdaStuckLow_;
    std::vector<SimChip*> chips_;
    SimChip* addressed_ = nullptr;  // the chip that acknowledged its address in this transfer

    bool masterSda_ = false;  // a UART's modem control register is 0 at power-up
    bool scl_ = false;
    Phase phase_ = Phase::Idle;
    uint8_t shift_ = 0;  // byte being received or sent
    int bits_ = 0;       // bits of the current byte so far
    // The chips' drive of SDA (true: released). Only the chip addressed
    // ever pulls it, so this one level is the wired AND of all of theirs.
    bool sdaOut_ = true;
    bool readMode_ = false;     // the address byte asked for a read
    bool masterAcked_ = false;  // the master's answer to the byte just sent: another is wanted
    bool inTransfer_ = false;   // between a START and the next STOP
};

}  // namespace platform
