// SPDX-License-Identifier: MIT
// pcfbus transfer against a chip that refuses a data byte (as a write-
// protected part may): the failure names the byte, its value, the message
// and the address, in text and in JSON, and nothing after it runs. The
// simulated chips of the fixture take every byte, so this one is ours.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/bus_session.h"
#include "app/script_time.h"
#include "sim/sim_chip.h"
#include "sim/sim_fixture.h"
#include "tools/pcfbus/pcfbus.h"

namespace {

// Acknowledges its address and its first data byte of each transfer, no more.
class OneByteChip final : public platform::SimChip {
public:
    uint8_t address() const override { return 0x2C; }
    bool select(bool, uint64_t) override {
        taken_ = 0;
        return true;
    }
    bool write(uint8_t) override { return ++taken_ == 1; }
    uint8_t read() override { return 0x5A; }
    void release(bool, uint64_t) override {}

private:
    int taken_ = 0;
};

struct Outcome {
    int code = 0;
    std::string out, err;
};

Outcome Pcfbus(bool json, const std::vector<std::string>& commands) {
    app::Options options;
    options.backend = app::Backend::Simulate;
    options.json = json;
    options.operands = commands;
    app::BusService bus(kPcfbusInfo, options);
    OneByteChip chip;
    bus.fixture()->attach(chip);
    app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
    bus.session().setTime(&time);
    SessionScope current(bus.session());
    std::ostringstream out, err;
    Outcome run;
    run.code = RunPcfbus(bus, PcfbusIo{out, err, -1, -1});
    bus.session().setTime(nullptr);
    bus.close();
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(PcfbusTransfer, AByteNotAcknowledgedIsNamedWithItsMessageAndAddress) {
    struct Case {
        const char* name;
        bool json;
        std::vector<std::string> commands;
        Outcome want;
    };
    const Case cases[] = {
        {"the second byte refused", false, {"transfer", "w1@0x2C", "7", "r1", "w3@0x2c", "1", "0xB2", "3", "read"},
         {3, "", "pcfbus: transfer: byte not acknowledged at 0x2c: byte 2 (0xb2) of message 3 (w3@0x2c)\n"}},
        {"in JSON", true, {"transfer", "w2@44", "1", "2"},
         {3,
          "{\"command\":\"transfer\",\"ok\":false,\"error\":\"byte not acknowledged\",\"status\":3,"
          "\"address\":\"0x2c\",\"message\":1,\"byte\":2}\n",
          ""}},
        {"one byte taken, then a read", false, {"transfer", "w1@0x2c", "7", "r2"}, {0, "0x5a 0x5a\n", ""}},
    };
    for (const Case& c : cases) {
        const Outcome got = Pcfbus(c.json, c.commands);
        EXPECT_EQ(got.code, c.want.code) << c.name;
        EXPECT_EQ(got.out, c.want.out) << c.name;
        EXPECT_EQ(got.err, c.want.err) << c.name;
    }
}

}  // namespace
