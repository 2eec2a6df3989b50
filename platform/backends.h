// Constructors of the port backends and the wrappers around them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/port_io.h"

namespace platform {

// The tty backend: COM1..COM4 map to /dev/ttyS0..3, or all to deviceOverride
// when it is set. The device is opened (and locked) at the first access to
// a port's registers. Throws PortFailure with the device, COM port and reason.
std::unique_ptr<PortIo> MakeTtyPort(const std::string& deviceOverride);

// Direct register access with ioperm/outb/inb (x86, root or CAP_SYS_RAWIO).
std::unique_ptr<PortIo> MakeDirectPort();

// Keeps every modem-control change and status read at least minPhaseUs after
// the return of the previous line change, on the monotonic clock.
std::unique_ptr<PortIo> MakePacedPort(std::unique_ptr<PortIo> inner, unsigned minPhaseUs = 5);

}  // namespace platform
