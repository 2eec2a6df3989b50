// SPDX-License-Identifier: MIT
// Transfers to the chips on the simulated bus, traced and decoded by
// sigrok's own 24xx EEPROM and LM75 decoders stacked on its I2C decoder:
// independent readers of the same addresses and bytes. The decoded text is
// compared with golden files beside this one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "platform/serial/backends.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_fixture.h"
#include "sim/sim_lm75.h"
#include "support/harness.h"
#include "support/sigrok_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Golden(const std::string& name) {
    std::ifstream in(std::string(GOLDEN_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

BusMessage W(uint8_t address, Bytes data) { return {false, address, std::move(data)}; }
BusMessage R(uint8_t address, size_t count) { return {true, address, Bytes(count)}; }

void Run(std::vector<BusMessage> messages) {
    const TransferResult r = Transfer(messages);
    EXPECT_TRUE(r.ok()) << "message " << r.stoppedAt.message << " byte " << r.stoppedAt.byte;
}

// A page written at 0x08, acknowledge polling through its write cycle, a
// read from 0x04 across both ends of the page, a read where that one ended.
void EepromSession() {
    Run({W(0x50, {0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})});
    for (;;) {
        std::vector<BusMessage> probe{W(0x50, {})};
        if (Transfer(probe).ok()) break;
    }
    Run({W(0x50, {0x04}), R(0x50, 12)});
    Run({R(0x50, 1)});
}

// The temperature of two sensors, one above 0 and one below, each read from
// its power-up pointer.
void SensorSession() {
    Run({R(0x48, 2)});
    Run({R(0x49, 2)});
}

TEST(SigrokDecode, ChipDecodersReadTheTransfersAsTheChipsTookThem) {
    if (!platform::HaveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed; the trace is not decoded";
    struct Case {
        const char* name;
        void (*flow)();
        const char* decoder;
        const char* annotations;
        const char* golden;
    };
    const Case cases[] = {
        {"24C02", EepromSession, "eeprom24xx", "eeprom24xx=ops:warnings", "eeprom.golden"},
        // sigrok's LM75 decoder takes the upper byte unsigned: -25.5 C (0xE6 0x80) shows as 230.5 C.
        {"LM75", SensorSession, "lm75", "i2c=addr-data,lm75=celsius", "lm75.golden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::TempDir() + "chip_decode.vcd";
        platform::SimFixture fixture;
        platform::SimEeprom eeprom(0x50, [] {
            platform::SimEeprom::Contents bytes;
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
            return bytes;
        }());
        platform::SimLm75 warm(0x48, 21.5), cold(0x49, -25.5);
        fixture.attach(eeprom);
        fixture.attach(warm);
        fixture.attach(cold);
        {
            auto traced = platform::MakeTracingPort(fixture, path, fixture.clock(), &fixture);
            platform::ScriptedSession session(*traced, fixture.clock());
            UsePort(1);
            BusIdle();
            c.flow();
            LinesOff();
            traced->close();
        }
        const platform::DecodedTrace decoded = platform::DecodeI2cStacked(path, c.decoder, c.annotations);
        EXPECT_EQ(decoded.status, 0) << decoded.text;
        EXPECT_EQ(decoded.text, Golden(c.golden));
        std::remove(path.c_str());
    }
}

}  // namespace
