// SPDX-License-Identifier: MIT
// Fuzz target: the simulated PCF8574 on arbitrary sequences of the lines.
// A bus monitor of its own, written from the master's side of the bus,
// says at every step what a PCF8574 would drive on SDA: low only for the
// acknowledge of its own address or of a byte written to it, and the 0
// bits of the pins it sends in a read. The fixture's SDA (and CTS) must be
// exactly DTR AND that; its pins must be the last byte written to it.
//
// Input: byte 0 the outside levels on the pins, byte 1 the expander's
// address (bit 7: absent); then a step a byte: bits 0-1 the line code
// (DTR, RTS), bit 6 the break bit, bit 7 a status read after the write.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sim/sim_fixture.h"
#include "platform/serial/uart.h"

namespace {

constexpr uint16_t kBase = 0x3F8;

// What a PCF8574 does, byte by byte, seen from the lines the master drives.
class Monitor {
public:
    Monitor(uint8_t address, uint8_t inputs, bool present) : address_(address), inputs_(inputs), present_(present) {}

    // The master's new line levels: SCL falls first and rises last, as the
    // fixture takes one register write.
    void lines(bool dtr, bool scl) {
        const bool sclWas = scl_;
        if (sclWas && !scl) clockFell();
        const bool sdaWas = sda();
        dtr_ = dtr;
        if (sclWas && scl && present_ && sda() != sdaWas) {
            // SDA moving while SCL stays high: START when it falls, STOP when it rises.
            state_ = sda() ? State::Idle : State::Address;
            bits_ = 0;
            byte_ = 0;
            drivesLow_ = false;
        }
        scl_ = scl;
        if (!sclWas && scl) clockRose();
    }

    bool sda() const { return dtr_ && !drivesLow_; }
    uint8_t latch() const { return latch_; }

private:
    enum class State { Idle, Address, Written, Reading, MastersAnswer, Ignoring };

    uint8_t pins() const { return static_cast<uint8_t>(latch_ & inputs_); }

    void clockRose() {
        if (!present_) return;
        if ((state_ == State::Address || state_ == State::Written) && bits_ < 8) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | (sda() ? 1 : 0));
            ++bits_;
        } else if (state_ == State::Written && bits_ == 9) {
            latch_ = byte_;  // the acknowledge clock of a written byte sets the pins
        } else if (state_ == State::MastersAnswer) {
            masterAcked_ = !sda();
        }
    }

    // The expander changes what it drives only while SCL is low.
    void clockFell() {
        if (!present_) return;
        switch (state_) {
            case State::Address:
            case State::Written:
                if (bits_ == 8) {
                    const bool ours = state_ == State::Written || (byte_ >> 1) == address_;
                    if (!ours) {
                        state_ = State::Ignoring;
                        break;
                    }
                    if (state_ == State::Address) reading_ = (byte_ & 1) != 0;
                    drivesLow_ = true;  // the acknowledge, through the ninth clock
                    bits_ = 9;
                } else if (bits_ == 9) {
                    drivesLow_ = false;
                    bits_ = 0;
                    byte_ = 0;
                    if (state_ == State::Address && reading_) startSending();
                    else state_ = State::Written;
                }
                break;
            case State::Reading:
                if (++bits_ < 8) {
                    drivesLow_ = ((sending_ >> (7 - bits_)) & 1) == 0;
                } else {
                    drivesLow_ = false;
                    state_ = State::MastersAnswer;
                }
                break;
            case State::MastersAnswer:
                if (masterAcked_) startSending();
                else state_ = State::Ignoring;
                break;
            default:
                break;
        }
    }

    void startSending() {
        state_ = State::Reading;
        sending_ = pins();
        bits_ = 0;
        drivesLow_ = (sending_ & 0x80) == 0;
    }

    const uint8_t address_;
    const uint8_t inputs_;
    const bool present_;
    bool dtr_ = false, scl_ = false;  // a UART's lines are low at power-up
    State state_ = State::Idle;
    int bits_ = 0;
    uint8_t byte_ = 0;
    bool reading_ = false;
    bool drivesLow_ = false;
    bool masterAcked_ = false;
    uint8_t sending_ = 0;
    uint8_t latch_ = 0xFF;
};

[[noreturn]] void Fault(const char* what, size_t step) {
    std::fprintf(stderr, "step %zu: %s\n", step, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    platform::SimFixture::Config config;
    config.inputs = data[0];
    config.address = static_cast<uint8_t>(data[1] & 0x7F);
    config.expanderPresent = (data[1] & 0x80) == 0;
    platform::SimFixture fixture(config);
    Monitor monitor(config.address, config.inputs, config.expanderPresent);
    for (size_t i = 2; i < size; ++i) {
        const uint8_t step = data[i];
        const uint8_t code = step & (platform::kMcrDtr | platform::kMcrRts);
        fixture.out(kBase + platform::kModemControl, code);
        monitor.lines((code & platform::kMcrDtr) != 0, (code & platform::kMcrRts) != 0);
        if ((step & 0x40) != 0)
            fixture.out(kBase + platform::kLineControl, fixture.txdSpace() ? 0 : platform::kLcrBreak);
        if (fixture.sda() != monitor.sda()) {
            Fault(fixture.sda() ? "the expander let go of SDA where a PCF8574 holds it low"
                                : "the expander pulled SDA low where a PCF8574 would not", i);
        }
        if (fixture.latch() != monitor.latch()) Fault("the pins differ from the last byte written", i);
        if ((step & 0x80) != 0) {
            const bool cts = (fixture.in(kBase + platform::kModemStatus) & platform::kMsrCts) != 0;
            if (cts != monitor.sda()) Fault("CTS does not show SDA", i);
        }
    }
    return 0;
}
