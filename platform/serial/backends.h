// SPDX-License-Identifier: MIT
// Constructors of the port backends and of the layers that wrap them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "platform/serial/port_io.h"

namespace platform {

// The tty backend: COM1..COM4 map to /dev/ttyS0..3, or all to deviceOverride
// when it is set. The device is opened (and locked: UUCP lock file, flock,
// TIOCEXCL) at the first access to a port's registers or at open(). Throws
// PortFailure with the COM port and its device, or the deviceOverride
// alone, and the reason.
std::unique_ptr<PortIo> MakeTtyPort(const std::string& deviceOverride);

// Direct register access with ioperm/outb/inb (x86, root or CAP_SYS_RAWIO).
std::unique_ptr<PortIo> MakeDirectPort();

// Keeps every modem-control change and status read at least minPhaseUs after
// the return of the previous line change, on clock (real time).
// The wrapper does not own inner.
std::unique_ptr<PortIo> MakePacedPort(PortIo& inner, Clock& clock, unsigned minPhaseUs = 5);

// Waits settleUs after the last change of DTR or RTS before each modem
// status read, for adapters that report CTS late, on the stack's clock.
// The settle can change during the run (measured, or set by a session).
// startGuardUs (where the adapter can lag): a START waits until the idle
// bus has lasted that long, or four settles when that is longer.
class SettlingPort : public PortLayer {
public:
    using PortLayer::PortLayer;
    virtual unsigned settleUs() const = 0;
    virtual void setSettleUs(unsigned us) = 0;
};
// The wrapper does not own inner.
std::unique_ptr<SettlingPort> MakeSettlingPort(PortIo& inner, unsigned settleUs, Clock& clock,
                                               unsigned startGuardUs = 0);

// Records the lines as a Value Change Dump (one-bit wires DTR, RTS, TXD, CTS
// where it was read, SDA and SCL) with timestamps in microseconds from
// clock. With bus the bus wires are the simulated fixture's; without, SDA
// is what the master knows of it from DTR and the CTS reads. The file is
// created at the first access (or open()), once inner has opened its port;
// the timestamps count from the wrapper's making. Throws TraceFailure
// naming the file when it cannot be created or written; when it cannot be
// written, the lines of the port in use are switched off on inner (unless
// inner itself failed). idle() writes out what is held back; close() completes
// the dump and reports a failure, destroying the wrapper completes it
// quietly. A complete dump is followed by the GTKWave save file saveFile
// (gtkw_writer.h), unless that is "". The wrapper does not own inner. It is
// also a LineRecorder (platform/serial/line_recorder.h), for the line states
// a backend sends past the registers.
std::unique_ptr<PortIo> MakeTracingPort(PortIo& inner, const std::string& file, Clock& clock,
                                        const LineProbe* bus = nullptr, const std::string& saveFile = {});

}  // namespace platform
