// SPDX-License-Identifier: MIT
// The kernel's i2c-dev interface on the bus service: the ioctls (I2C_FUNCS,
// I2C_SLAVE, I2C_SLAVE_FORCE, I2C_TENBIT, I2C_PEC, I2C_TIMEOUT,
// I2C_RETRIES, I2C_RDWR, I2C_SMBUS), read() and write() of one open file,
// with the kernel's limits and errno values. It knows nothing of how the
// calls arrive: an ioctl whose argument points into the caller's memory
// asks for that memory first (as CUSE's unrestricted ioctls do, and as the
// tests play the kernel's part), then runs with what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "app/bus_service.h"

namespace pcfbus::i2cdev {

// The kernel's limits on I2C_RDWR, and on read() and write().
constexpr size_t kMaxMessages = 42;
constexpr size_t kMaxMessageLength = 8192;

// One open file of the node: its own address and flags, as the kernel keeps
// them for each open file of an i2c-dev node.
struct OpenFile {
    uint16_t address = 0;
    bool pec = false;
};

// A piece of the caller's memory.
struct UserSpan {
    uint64_t address = 0;
    size_t length = 0;
    bool operator==(const UserSpan&) const = default;
};

// One ioctl as it reaches the node.
struct IoctlCall {
    unsigned command = 0;
    uint64_t arg = 0;           // the number, or the pointer into the caller's memory
    bool compat32 = false;      // a 32-bit caller on this 64-bit kernel: 32-bit pointers and longs
    std::span<const uint8_t> in;  // what the last retry asked for from the caller, in its order
    size_t outSize = 0;           // how much the last retry asked to write back
};

struct IoctlReply {
    enum class Kind { Done, Retry, Error };
    Kind kind = Kind::Error;
    int result = 0;                 // Done: the ioctl's return value; Error: the errno
    std::vector<uint8_t> out;       // Done: the bytes for the out spans, in their order
    std::vector<UserSpan> inSpans;  // Retry: the caller's memory to read, in this order
    std::vector<UserSpan> outSpans; // Retry: the caller's memory the reply will fill
};

// The bus behind the node: every call runs as one BusService call, so one
// request at a time reaches the bus, as the kernel's adapter lock has it.
class Node {
public:
    // owned: addresses a driver elsewhere owns: I2C_SLAVE refuses them
    // with EBUSY (I2C_SLAVE_FORCE takes them), as for a kernel driver's.
    Node(app::BusService& bus, std::vector<uint8_t> owned);

    IoctlReply ioctl(OpenFile& file, const IoctlCall& call);
    // read(): the bytes read from the file's address (at most 8192), or an errno.
    struct ReadResult {
        int errnum = 0;
        std::vector<uint8_t> data;
    };
    ReadResult read(const OpenFile& file, size_t count);
    // write(): the count written (at most 8192), or minus the errno.
    long write(const OpenFile& file, std::span<const uint8_t> data);

    // What I2C_FUNCS answers: plain I2C with NOSTART messages, and every
    // SMBus transaction with PEC as I2C transfers.
    static uint64_t Functionality();

    // The port (or the trace) failed under a call: that call got EIO, and
    // the node ends with this failure (rethrown by the command).
    std::exception_ptr failure() const { return failure_; }

private:
    // Runs op as one bus call: 0, or the errno of what failed.
    int run(const std::function<int()>& op);
    IoctlReply rdwr(const IoctlCall& call);
    IoctlReply smbus(const OpenFile& file, const IoctlCall& call);

    app::BusService& bus_;
    std::vector<uint8_t> owned_;
    std::exception_ptr failure_;
};

}  // namespace pcfbus::i2cdev
