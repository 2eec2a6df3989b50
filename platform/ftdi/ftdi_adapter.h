// SPDX-License-Identifier: MIT
// One FTDI adapter as the port of a run, through libftdi: found when the
// run is set up, claimed at its first access (the kernel's serial driver
// detached from its interface, and libusb's claim of the interface keeping
// every other program off it), run in synchronous bit-bang mode, and given
// back at the end in serial mode with its pins as they stood and the serial
// driver attached again, so that its tty comes back.
//
// In synchronous bit-bang mode each byte written holds the output pins for
// one phase, and the chip reads all eight pins just before it puts out each
// byte: the byte read back with stream[i + 1] shows the pins as stream[i]
// left them. This class keeps that rule to itself: exchange() answers, for
// each byte sent, the pins as that byte left them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ftdi/ftdi_pins.h"

namespace platform::ftdi {

class FtdiAdapter {
public:
    // choice: "" for the one FTDI adapter there is, its USB serial number,
    // or (a path, with a '/') a tty of it such as /dev/ttyUSB0 or a
    // /dev/serial/by-id link, found through sysfs and never opened. Throws
    // PortFailure naming the choice and why: none, several (listed), not
    // found, not an FTDI adapter's tty.
    FtdiAdapter(const std::string& choice, Cable cable);
    ~FtdiAdapter();
    FtdiAdapter(const FtdiAdapter&) = delete;
    FtdiAdapter& operator=(const FtdiAdapter&) = delete;

    // "FTDI adapter A10K3ZQ9 (bus 1 device 5)", for messages.
    const std::string& where() const { return where_; }
    Cable cable() const { return cable_; }

    // Claims the adapter and starts bit-bang mode with the idle bus on the
    // pins, read back; nothing once done. Throws PortFailure naming the
    // adapter and why (no permission, in use by another program, ...).
    void open();

    // The output pins as last set.
    uint8_t pins() const { return pins_; }
    // How long each byte holds the pins.
    uint64_t phaseNs() const;

    // The stream goes out in one bulk transfer; its samples wait in the
    // chip and are read with the next exchange.
    void put(const std::vector<uint8_t>& stream);
    // The pins as they stand, read directly (one control transfer), past
    // the samples the chip holds.
    uint8_t readPins();
    // The stream goes out and its samples come back, in as few transfers
    // as the chip allows: after[i] is the pins as stream[i] left them. The
    // pins hold the last byte afterwards. Throws PortFailure.
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& stream);

private:
    struct Usb;
    [[noreturn]] void fail(const std::string& action, const std::string& reason);
    void check(int result, const char* action);
    void release() noexcept;

    Cable cable_;
    std::unique_ptr<Usb> usb_;
    std::string where_;
    bool open_ = false;
    bool failed_ = false;  // an exchange broke off: what the chip holds is unknown
    uint8_t pins_ = 0;
    size_t unread_ = 0;    // samples of put() streams still in the chip
};

}  // namespace platform::ftdi
