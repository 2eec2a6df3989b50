// SPDX-License-Identifier: MIT
// The FTDI backend of a port stack: the adapter's pins as the UART's
// registers (modem control and the break bit out, modem status in), for
// everything that works line by line (the idle check, the wiring check, bus
// recovery, linetest), and its own bus master for the transactions.
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "platform/ftdi/ftdi_master.h"
#include "platform/ftdi/ftdi_pins.h"
#include "platform/serial/port_io.h"

namespace platform::ftdi {

struct FtdiBackend {
    std::unique_ptr<PortIo> port;        // every COM port's registers are the adapter's
    std::unique_ptr<FtdiMaster> master;  // on the same adapter
};

// Finds the adapter (FtdiAdapter's choice); it is claimed at the first
// access or open(). Throws PortFailure as FtdiAdapter does.
FtdiBackend MakeFtdiBackend(const std::string& choice, Cable cable, Clock& clock, unsigned settleUs);

}  // namespace platform::ftdi
