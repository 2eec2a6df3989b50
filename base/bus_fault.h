// SPDX-License-Identifier: MIT
// What can go wrong on the bus, in one currency below every front end, and
// the one mapping from it to errno: the command line turns it into exit
// statuses, Python into OSError, the i2c-dev node into the errno a program
// written for a kernel bus expects.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

enum class BusFault {
    None,
    NoAnswer,     // nobody acknowledged the address or a byte
    NotIdle,      // before a START the bus was not idle: nothing was addressed
    Unsupported,  // the bus cannot do what was asked
    PortFailed,   // the port (device, adapter, trace) failed under the call
    BadLength,    // a block's length byte outside 1..32
    PecMismatch,  // the packet error code did not match
    BadArgument,  // the request itself is wrong; nothing was sent
    CtsLag,       // CTS lagged the lines within the transaction: its data cannot be trusted
    Interrupted,  // Ctrl-C or a signal ended the call between two line changes
};

// EREMOTEIO, EBUSY, EOPNOTSUPP, EIO, EPROTO, EBADMSG, EINVAL, EIO, EINTR; 0 for None.
int ErrnoOf(BusFault fault);
// A word for messages and JSON: "no answer", "bus not idle", ...
const char* FaultName(BusFault fault);

// A bus call that failed: the fault and one line saying what failed and why.
class BusError : public std::runtime_error {
public:
    BusError(BusFault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
    BusFault fault() const { return fault_; }
    int errnum() const { return ErrnoOf(fault_); }

    // CtsLag: the lag measured when it failed (none when CTS did not follow
    // at all), and the settle that cures it.
    std::optional<uint64_t> lagUs;
    unsigned settleUs = 0;

private:
    BusFault fault_;
};
