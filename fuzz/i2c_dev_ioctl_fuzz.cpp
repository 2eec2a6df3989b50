// SPDX-License-Identifier: MIT
// Fuzz target: one round of an i2c-dev ioctl as the node gets it from
// CUSE, with caller memory that any member of the node's group may fill.
// Never a crash; a retry asks for at most 256 spans, as CUSE takes no
// more; a finished call fills exactly the out spans it asked for, and an
// I2C_RDWR returns its message count.
//
// Input: byte 0 chooses the ioctl and whether the caller is 32-bit; bytes
// 1..2 the size of the out spans (little-endian); the rest is what the
// caller's spans held, in order.
#include <linux/i2c-dev.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/bus_service.h"
#include "app/script_time.h"
#include "tools/pcfbus/i2c_dev_calls.h"
#include "tools/pcfbus/pcfbus.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// The simulated fixture with an EEPROM, opened once for every input.
struct Bench {
    Bench() : bus(kPcfbusInfo, Options()), time(bus.session().port(), bus.clock(), nullptr), node(bus, {0x21}) {
        bus.session().setTime(&time);
        bus.open();
    }
    static app::Options Options() {
        app::Options o;
        o.backend = app::Backend::Simulate;
        o.simEeprom = 0x50;
        return o;
    }
    app::BusService bus;
    app::ScriptTime time;
    pcfbus::i2cdev::Node node;
};

constexpr unsigned kCommands[] = {I2C_RDWR, I2C_SMBUS, I2C_FUNCS, I2C_SLAVE, I2C_SLAVE_FORCE, I2C_PEC, I2C_TENBIT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench* bench = new Bench;
    if (size < 3) return 0;
    const unsigned command = kCommands[(data[0] >> 1) % std::size(kCommands)];
    pcfbus::i2cdev::IoctlCall call;
    call.command = command;
    call.arg = 0x10000;
    call.compat32 = (data[0] & 1) != 0;
    call.outSize = static_cast<size_t>(data[1] | data[2] << 8);
    call.in = {data + 3, size - 3};
    pcfbus::i2cdev::OpenFile file{0x50, (data[0] & 0x80) != 0};
    const pcfbus::i2cdev::IoctlReply reply = bench->node.ioctl(file, call);
    const std::string which = "ioctl " + std::to_string(command);
    if (reply.kind == pcfbus::i2cdev::IoctlReply::Kind::Retry &&
        reply.inSpans.size() + reply.outSpans.size() > 256)
        Fault("a retry with more spans than CUSE takes", which);
    if (reply.kind == pcfbus::i2cdev::IoctlReply::Kind::Done) {
        if (!reply.out.empty() && reply.out.size() != call.outSize)
            Fault("a reply that does not fill the spans asked for", which + ": " + std::to_string(reply.out.size()) +
                                                                        " bytes for " + std::to_string(call.outSize));
        if (command == I2C_RDWR && (reply.result < 1 || reply.result > 42))
            Fault("an I2C_RDWR that returns no message count", std::to_string(reply.result));
    }
    if (bench->node.failure()) Fault("the simulated port failed", which);
    return 0;
}
