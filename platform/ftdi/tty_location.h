// SPDX-License-Identifier: MIT
// Where a tty of a USB serial adapter sits on the USB: found through its
// device number and sysfs, without opening the tty (which would move its
// lines, and is gone while its driver is detached).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace platform::ftdi {

struct TtyLocation {
    int bus = 0;          // USB bus number
    int address = 0;      // device address on that bus
    int interface = 0;    // the interface the tty belongs to (an FT2232's channel)
    uint16_t vendor = 0;  // idVendor
    std::string node;     // the tty's node, links followed: /dev/ttyUSB0
};

// The adapter behind path (a tty, or a link to one such as
// /dev/serial/by-id/...), or why there is none, naming path: no such file,
// not a character device, not the tty of a USB device.
std::variant<TtyLocation, std::string> LocateTty(const std::string& path);

// The tty the serial driver made of that interface of that USB device
// ("/dev/ttyUSB0"), "" when it has none (no driver bound to it).
std::string TtyOfInterface(int bus, int address, int interface);

}  // namespace platform::ftdi
