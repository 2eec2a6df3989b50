// SPDX-License-Identifier: MIT
// The simulated bus's state machine: what a chip on a real bus sees,
// sampled on the rising clock edge, its own drive changed only while the
// clock is low.
#include "sim/sim_bus.h"

#include <stdexcept>

#include "base/hex.h"

namespace platform {

SimBus::SimBus(SimClock& clock, bool sdaStuckLow) : clock_(clock), sdaStuckLow_(sdaStuckLow) {}

void SimBus::attach(SimChip& chip) {
    for (const SimChip* other : chips_)
        // Two chips answering one address would both drive SDA: no bus does that.
        if (other->address() == chip.address())
            throw std::invalid_argument("a chip is already at address " + Hex(chip.address(), 2) +
                                        " on the simulated bus");
    chips_.push_back(&chip);
}

bool SimBus::sda() const { return masterSda_ && sdaOut_ && !sdaStuckLow_; }

void SimBus::drive(bool sda, bool scl) {
    const bool sclWas = scl_;
    if (sclWas && !scl) {
        scl_ = false;
        if (anyone()) sclFell();
    }
    const bool sdaWas = this->sda();
    masterSda_ = sda;
    const bool sdaIs = this->sda();
    if (anyone() && scl_ && sdaWas != sdaIs) {
        if (sdaIs) stopCondition();
        else startCondition();
    }
    if (!sclWas && scl) {
        scl_ = true;
        if (anyone()) sclRose();
    }
}

void SimBus::abortByte() {
    // While receiving, the pulse that carries this START or STOP was sampled
    // as a bit; it is not one.
    int complete = bits_;
    if (phase_ == Phase::Address || phase_ == Phase::Write) complete -= 1;
    if ((phase_ == Phase::Address || phase_ == Phase::Write || phase_ == Phase::Read) && complete > 0)
        for (SimChip* chip : chips_) chip->heardAbort(complete, phase_ == Phase::Address || chip == addressed_);
}

// A chip's part of the transfer ends with the START or STOP after it; a
// byte it was in the middle of is lost.
void SimBus::releaseChip(bool stop) {
    if (addressed_ != nullptr) addressed_->release(stop, nowUs());
    addressed_ = nullptr;
}

void SimBus::startCondition() {
    abortByte();
    releaseChip(false);
    for (SimChip* chip : chips_) chip->heardStart(inTransfer_);
    inTransfer_ = true;
    phase_ = Phase::Address;
    shift_ = 0;
    bits_ = 0;
    sdaOut_ = true;
}

void SimBus::stopCondition() {
    abortByte();
    releaseChip(true);
    for (SimChip* chip : chips_) chip->heardStop();
    inTransfer_ = false;
    phase_ = Phase::Idle;
    bits_ = 0;
    sdaOut_ = true;
}

void SimBus::driveReadBit() {
    // scl is low here
    sdaOut_ = ((shift_ >> (7 - bits_)) & 1) != 0;
}

// The chips sample data on the rising clock edge ...
void SimBus::sclRose() {
    switch (phase_) {
        case Phase::Address:
        case Phase::Write:
            if (bits_ < 8) {
                shift_ = static_cast<uint8_t>((shift_ << 1) | (sda() ? 1 : 0));
                ++bits_;
            }
            break;
        case Phase::AckWrite:
            if (addressed_ != nullptr && !sdaOut_) addressed_->acknowledgeClock();
            break;
        case Phase::AckRead:
            masterAcked_ = !sda();
            if (addressed_ != nullptr) addressed_->answered(masterAcked_);
            break;
        default:
            break;
    }
}

// ... and change their own drive of SDA only while the clock is low.
void SimBus::sclFell() {
    switch (phase_) {
        case Phase::Address:
            if (bits_ == 8) {
                readMode_ = (shift_ & 1) != 0;
                const uint8_t address = static_cast<uint8_t>(shift_ >> 1);
                for (SimChip* chip : chips_)
                    if (chip->address() == address && chip->select(readMode_, nowUs())) addressed_ = chip;
                for (SimChip* chip : chips_) chip->heardAddress(shift_, chip == addressed_);
                sdaOut_ = addressed_ == nullptr;
                phase_ = addressed_ != nullptr ? Phase::AckAddress : Phase::Ignore;
            }
            break;
        case Phase::Write:
            if (bits_ == 8) {
                // A chip that refuses a byte leaves SDA high and still counts its clock.
                sdaOut_ = !addressed_->write(shift_);
                phase_ = Phase::AckWrite;
            }
            break;
        case Phase::AckAddress:
        case Phase::AckWrite:
            sdaOut_ = true;
            bits_ = 0;
            shift_ = 0;
            if (phase_ == Phase::AckAddress && readMode_) {
                phase_ = Phase::Read;
                shift_ = addressed_->read();
                driveReadBit();
            } else {
                phase_ = Phase::Write;
            }
            break;
        case Phase::Read:
            ++bits_;
            if (bits_ < 8) {
                driveReadBit();
            } else {
                sdaOut_ = true;  // the master answers on the ninth clock
                phase_ = Phase::AckRead;
            }
            break;
        case Phase::AckRead:
            if (masterAcked_) {
                phase_ = Phase::Read;
                bits_ = 0;
                shift_ = addressed_->read();
                driveReadBit();
            } else {
                phase_ = Phase::Ignore;  // a NACK ends the read; wait for STOP or START
            }
            break;
        default:
            break;
    }
}

}  // namespace platform
