// SPDX-License-Identifier: MIT
// Traces recorded on the tty backend, where the trace knows only what the
// master drove and read: sigrok's I2C decoder finds in them the same
// transactions as in the simulated run's trace, reads and acknowledges included.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "base/hex.h"
#include "app/options.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "support/pty_run.h"
#include "support/sigrok_decode.h"
#include "tests/umockdev/emulated_tty_test.h"

namespace {

using platform::DecodedTrace;
using platform::SimFixture;

class TtyTraceTest : public tty_test::EmulatedTtyTest {
protected:
    void SetUp() override {
        if (!platform::HaveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed; the trace is not decoded";
        EmulatedTtyTest::SetUp();
    }
};

// Runs flow on the port stack the options build and decodes its trace.
DecodedTrace TraceOf(const app::Options& options, const std::function<void()>& flow) {
    {
        app::PortStack stack = app::BuildPortStack(options);
        const platform::RunResult r = platform::RunFlow(flow, stack.port(), {}, options);
        if (r.exitCode != 0) return {-1, "the run failed: " + r.failure};
    }
    DecodedTrace decoded = platform::DecodeI2c(options.traceFile);
    std::remove(options.traceFile.c_str());
    return decoded;
}

TEST_F(TtyTraceTest, TransactionsDecodeAsTheSimulatedRunsDo) {
    struct Case {
        uint8_t value;
        uint8_t inputs;             // what the pins read back: value AND inputs
        uint8_t simAddress = 0x20;  // elsewhere: nobody answers
    };
    const Case cases[] = {
        {0x00, 0xFF}, {0x55, 0xFF}, {0xAA, 0x0F}, {0xFF, 0xF0}, {0x80, 0xFF}, {0x01, 0xFF}, {0x55, 0xFF, 0x21},
    };
    for (const Case& c : cases) {
        const std::string name = "write " + platform::Hex(c.value, 2) + ", inputs " + platform::Hex(c.inputs, 2) +
                                 ", expander at " + platform::Hex(c.simAddress, 2);
        const auto flow = [&] {
            PortBase = 0x3F8;
            NoAnswerReaction = ReportNoAnswer;
            LinesOff();
            BusIdle();
            ExpanderWrite(c.value);
            ExpanderRead();
            LinesOff();
        };
        SimFixture sim(SimFixture::Config{c.inputs, true, c.simAddress});
        tty().driveFixture(sim, 0x3F8);
        app::Options emulated;
        emulated.device = tty().path();
        emulated.traceFile = testing::TempDir() + "tty_trace.vcd";
        const DecodedTrace onTty = TraceOf(emulated, flow);

        app::Options simulated;
        simulated.backend = app::Backend::Simulate;
        simulated.simInputs = c.inputs;
        simulated.simAddress = c.simAddress;
        simulated.traceFile = testing::TempDir() + "sim_trace.vcd";
        const DecodedTrace onSim = TraceOf(simulated, flow);

        EXPECT_EQ(onTty.status, 0) << name << "\n" << onTty.text;
        EXPECT_EQ(onSim.status, 0) << name << "\n" << onSim.text;
        EXPECT_EQ(onTty.text, onSim.text) << name;
        const std::string expected = c.simAddress == 0x20
                                         ? "Data read: " + platform::Hex(c.value & c.inputs, 2).substr(2)
                                         : "Address write: 20\ni2c-1: NACK";
        EXPECT_NE(onTty.text.find(expected), std::string::npos) << name << ": " << expected << "\n" << onTty.text;
    }
}

TEST_F(TtyTraceTest, APcfctlSessionOnTheTtyBackendDecodesAsTheSimulatedOne) {
    SimFixture sim(SimFixture::Config{0x0F, true});
    tty().driveFixture(sim, 0x3F8);
    const std::string trace = testing::TempDir() + "pcfctl_tty.vcd";
    const platform::ToolRun run = platform::RunInPty(PCFCTL_PATH, {"--device=" + tty().path(), "--trace=" + trace},
                                                     {{"ZVOL", "1"}, {"bajt", "170\r"}, {"bajt", "0\r"}});
    ASSERT_EQ(run.status, 0) << "screen:\n" << run.screen << "\nstderr:\n" << run.err;
    const DecodedTrace decoded = platform::DecodeI2c(trace);
    std::ifstream golden(std::string(GOLDEN_DIR) + "/pcfctl_session.golden");
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(decoded.status, 0) << decoded.text;
    EXPECT_EQ(decoded.text, expected.str()) << "the simulated session's decode, in " << GOLDEN_DIR;
    std::remove(trace.c_str());
}

}  // namespace
