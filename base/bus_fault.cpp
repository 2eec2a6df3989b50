// SPDX-License-Identifier: MIT
// The bus faults as errno values and words.
#include "base/bus_fault.h"

#include <cerrno>

int ErrnoOf(BusFault fault) {
    switch (fault) {
        case BusFault::None: return 0;
        // As the kernel's I2C drivers and smbus2 report a missing acknowledge.
        case BusFault::NoAnswer: return EREMOTEIO;
        case BusFault::NotIdle: return EBUSY;
        case BusFault::Unsupported: return EOPNOTSUPP;
        case BusFault::PortFailed: return EIO;
        case BusFault::BadLength: return EPROTO;
        case BusFault::PecMismatch: return EBADMSG;
        case BusFault::BadArgument: return EINVAL;
        case BusFault::CtsLag: return EIO;
        case BusFault::Interrupted: return EINTR;
    }
    return EIO;
}

const char* FaultName(BusFault fault) {
    switch (fault) {
        case BusFault::None: return "ok";
        case BusFault::NoAnswer: return "no answer";
        case BusFault::NotIdle: return "bus not idle";
        case BusFault::Unsupported: return "not supported";
        case BusFault::PortFailed: return "port failed";
        case BusFault::BadLength: return "bad block length";
        case BusFault::PecMismatch: return "PEC mismatch";
        case BusFault::BadArgument: return "bad argument";
        case BusFault::CtsLag: return "CTS lags";
        case BusFault::Interrupted: return "interrupted";
    }
    return "failed";
}
