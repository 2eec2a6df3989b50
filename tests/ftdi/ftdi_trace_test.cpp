// SPDX-License-Identifier: MIT
// Traces recorded on the FTDI backend, whose streams pass the port's
// registers by and reach the trace with their times from the byte clock:
// sigrok's I2C decoder finds in them the same transactions as in the
// simulated run's trace, step by step and as whole streams, and what a
// stream sends on after a NAK.
#include <cstdio>
#include <functional>
#include <string>

#include "app/bus_session.h"
#include "app/options.h"
#include "app/run_session.h"
#include "base/hex.h"
#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "support/harness.h"
#include "support/sigrok_decode.h"
#include "tests/ftdi/ftdi_test.h"

namespace {

using platform::DecodedTrace;

class FtdiTraceTest : public ftdi_test::FtdiTest {
protected:
    void SetUp() override {
        if (!platform::HaveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed; the trace is not decoded";
        FtdiTest::SetUp();
    }
};

// Runs flow as a screen tool's session on the options' stack and decodes its trace.
DecodedTrace TraceOf(app::Options options, const std::function<void()>& flow) {
    // A file of each test's own: ctest runs them side by side.
    options.traceFile = testing::TempDir() + "ftdi_trace_" +
                        testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd";
    {
        app::BusSession bus(options);
        platform::ScriptTerminal terminal({});
        const app::SessionResult r = app::RunSession(terminal, bus.session(), flow);
        if (r.exitCode != 0) return {-1, "the run failed: " + r.failure};
        bus.stack().finish();
    }
    DecodedTrace decoded = platform::DecodeI2c(options.traceFile);
    std::remove(options.traceFile.c_str());
    return decoded;
}

TEST_F(FtdiTraceTest, TransactionsDecodeAsTheSimulatedRunsDo) {
    struct Case {
        uint8_t value;
        NoAnswerHandler reaction;  // the steps one by one, or (nullptr) each transaction one stream
        uint8_t simAddress = 0x20;  // elsewhere: nobody answers the write and read of 0x20
    };
    const Case cases[] = {
        {0x55, ReportNoAnswer}, {0xA0, nullptr}, {0x01, nullptr}, {0x55, ReportNoAnswer, 0x21}, {0x55, nullptr, 0x21},
    };
    for (const Case& c : cases) {
        const std::string name = "write " + platform::Hex(c.value, 2) + (c.reaction ? ", step by step" : ", streams") +
                                 ", expander at " + platform::Hex(c.simAddress, 2);
        SCOPED_TRACE(name);
        const auto flow = [&] {
            PortBase = 0x3F8;
            NoAnswerReaction = c.reaction;
            LinesOff();
            BusIdle();
            ExpanderWrite(c.value);
            ExpanderRead();
            LinesOff();
        };
        ftdi_test::EmulatedFtdi& fixture =
            second({.serial = "PCF25T" + std::to_string(&c - cases), .address = static_cast<int>(3 + (&c - cases)),
                    .ttyNumber = static_cast<int>(1 + (&c - cases)), .expanderAddress = c.simAddress});
        const DecodedTrace onFtdi = TraceOf(Ftdi(fixture.serial()), flow);

        app::Options simulated;
        simulated.backend = app::Backend::Simulate;
        simulated.simAddress = c.simAddress;
        const DecodedTrace onSim = TraceOf(simulated, flow);
        ASSERT_EQ(onSim.status, 0) << onSim.text;
        EXPECT_EQ(onFtdi.status, 0) << onFtdi.text;
        EXPECT_EQ(onFtdi.text, onSim.text);
        EXPECT_NE(onSim.text.find("Data write"), std::string::npos) << onSim.text;
    }
}

// The stream left before the NAK came back: the trace shows the rest of the
// transfer on the bus, the repeated START, the expander's answer and the STOP.
TEST_F(FtdiTraceTest, AStreamGoesOnAfterANak) {
    const DecodedTrace trace = TraceOf(Ftdi(), [] {
        PortBase = 0x3F8;
        BusIdle();
        std::vector<BusMessage> messages{{.address = 0x51, .data = {0x10}},
                                         {.read = true, .address = 0x20, .data = std::vector<uint8_t>(1)}};
        EXPECT_EQ(Transfer(messages).fault, BusFault::NoAnswer);
        LinesOff();
    });
    EXPECT_EQ(trace.status, 0) << trace.text;
    EXPECT_EQ(trace.text,
              "i2c-1: Start\ni2c-1: Write\ni2c-1: Address write: 51\ni2c-1: NACK\ni2c-1: Data write: 10\n"
              "i2c-1: NACK\ni2c-1: Start repeat\ni2c-1: Read\ni2c-1: Address read: 20\ni2c-1: ACK\n"
              "i2c-1: Data read: FF\ni2c-1: NACK\ni2c-1: Stop\n");
}

}  // namespace
