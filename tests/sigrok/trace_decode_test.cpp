// SPDX-License-Identifier: MIT
// Traces of real expander transactions, decoded by sigrok's I2C decoder:
// an independent decoder is the proof that the dumped waveform is I2C.
// The decoded text is compared with golden files beside this one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "support/sigrok_decode.h"
#include "tools/pcfctl/pcfctl.h"

namespace {

std::string Golden(const std::string& name) {
    std::ifstream in(std::string(GOLDEN_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The session: what a tool does around one write and one read.
void WriteThenRead() {
    PortBase = 0x3F8;
    NoAnswerReaction = ReportNoAnswer;
    LinesOff();
    BusIdle();
    ExpanderWrite(0x55);
    ExpanderRead();
    LinesOff();
}

TEST(SigrokDecode, TracesOfTransactionsDecodeAsI2c) {
    if (!platform::HaveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed; the trace is not decoded";
    struct Case {
        const char* name;
        platform::SimFixture::Config fixture;
        bool paced;      // real microseconds, paced as on hardware
        bool realLines;  // the trace knows only what the master drove and read, as on hardware
        void (*flow)();
        std::vector<platform::Step> keys;
        const char* golden;
    };
    const Case cases[] = {
        {"virtual time", {0xA5, true}, false, false, WriteThenRead, {}, "write_read.golden"},
        {"paced, real time", {0xA5, true}, true, false, WriteThenRead, {}, "write_read.golden"},
        {"nobody on the bus", {0xFF, false}, false, false, WriteThenRead, {}, "nobody_answers.golden"},
        // COM1, write 170 and read back with P7..P4 pulled low outside, then 0 ends.
        {"pcfctl session", {0x0F, true}, false, false, PcfctlMain, platform::Keys("1170\r0\r"),
         "pcfctl_session.golden"},
        {"real lines", {0xA5, true}, true, true, WriteThenRead, {}, "write_read.golden"},
        {"real lines, nobody on the bus", {0xFF, false}, false, true, WriteThenRead, {}, "nobody_answers.golden"},
        {"real lines, pcfctl session", {0x0F, true}, false, true, PcfctlMain, platform::Keys("1170\r0\r"),
         "pcfctl_session.golden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::TempDir() + "sigrok_decode.vcd";
        platform::SimFixture fixture(c.fixture);
        {
            std::unique_ptr<platform::PortIo> paced;
            platform::PortIo* port = &fixture;
            platform::Clock* clock = &fixture.clock();
            if (c.paced) {
                paced = platform::MakePacedPort(fixture, platform::RealClock());
                port = paced.get();
                clock = &platform::RealClock();
            }
            auto traced = platform::MakeTracingPort(*port, path, *clock, c.realLines ? nullptr : &fixture);
            auto r = platform::RunFlow(c.flow, *traced, c.keys);
            ASSERT_EQ(r.exitCode, 0) << platform::Dump(r.screen);
        }
        const platform::DecodedTrace decoded = platform::DecodeI2c(path);
        EXPECT_EQ(decoded.status, 0) << decoded.text;
        EXPECT_EQ(decoded.text, Golden(c.golden));
        std::remove(path.c_str());
    }
}

}  // namespace
