// SPDX-License-Identifier: MIT
// The direct backend: the UART's registers written and read as the PC's port
// output and input give them (ioperm, outb, inb). x86 only; needs root or
// CAP_SYS_RAWIO. The tests run it only inside a virtual PC (tests/vm).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include "platform/serial/backends.h"
#include "platform/serial/port_io.h"
#include "base/program_end.h"

namespace platform {
namespace {

#if defined(__x86_64__) || defined(__i386__)

class DirectPort final : public PortIo {
public:
    void out(uint16_t address, uint8_t value) override {
        Grant(address);
        outb(value, address);
    }

    uint8_t in(uint16_t address) override {
        Grant(address);
        return inb(address);
    }

    // Register writes take effect at once: nothing is held back or left open.
    void idle() override {}
    void close() override {}
    void open(uint16_t address) override { Grant(address); }

private:
    // Asks for the eight registers of the port at the first access to any of them.
    void Grant(uint16_t address) {
        const uint16_t base = PortBaseOf(address);
        if (base == granted_) return;
        if (ioperm(base, 8, 1) != 0) {
            const int err = errno;
            char where[40];
            const int com = ComNumber(base);
            if (com != 0)
                std::snprintf(where, sizeof where, "COM%d (port 0x%X)", com, base);
            else
                std::snprintf(where, sizeof where, "port 0x%X", base);
            throw PortFailure(std::string(where) + ": cannot get register access: " + std::strerror(err) +
                              " (needs root or CAP_SYS_RAWIO)");
        }
        granted_ = base;
    }

    uint16_t granted_ = 0;  // the tools use one port; 0 is no port
};

#endif

}  // namespace

std::unique_ptr<PortIo> MakeDirectPort() {
#if defined(__x86_64__) || defined(__i386__)
    return std::make_unique<DirectPort>();
#else
    throw PortFailure("direct register access is only available on x86");
#endif
}

}  // namespace platform
