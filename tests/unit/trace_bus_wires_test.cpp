// SPDX-License-Identifier: MIT
// The bus wires of a trace of real lines: SCL follows RTS, and SDA is what
// the master knows of the wire: low while DTR pulls it low, otherwise the
// level CTS read in that clock period, from the period's falling edge on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/serial/backends.h"
#include "support/harness.h"
#include "support/vcd_reader.h"

namespace {

// "t:level" of each change of one wire after the initial levels.
std::string WireChanges(const std::string& path, const std::string& wire) {
    const platform::VcdDump d = platform::ReadVcd(path);
    std::string out;
    for (size_t i = 1; i < d.steps.size(); ++i)
        for (const auto& c : d.steps[i].changes)
            if (c.wire == wire) out += (out.empty() ? "" : " ") + std::to_string(d.steps[i].t) + ":" + c.level;
    return out;
}

// One access every 10 us: a modem-control write, or a CTS read.
struct Op {
    int mcr;  // -1: a read
    bool cts;
};
Op W(int mcr) { return {mcr, false}; }
Op R(bool cts) { return {-1, cts}; }

TEST(TraceBusWires, OnRealLinesSdaIsWhatTheMasterKnows) {
    struct Case {
        const char* what;
        std::vector<Op> ops;
        const char* sda;
        const char* scl;
    };
    const Case cases[] = {
        {"a bit read low holds from its falling edge to the next",
         {W(3), W(1), W(3), R(false), W(1), W(3), W(1)}, "10:1 20:0 50:1", "10:1 20:0 30:1 50:0 60:1 70:0"},
        {"a read while DTR pulls low tells nothing",
         {W(2), R(false), W(0), W(1), W(3), R(true), W(1)}, "10:0 40:1", "10:1 30:0 50:1 70:0"},
        {"only the first read of a period counts",
         {W(1), W(3), R(false), R(true), W(1)}, "10:0 50:1", "10:0 20:1 50:0"},
        {"START and STOP where nothing is read",
         {W(3), W(2), W(0), W(2), W(3)}, "10:1 20:0 50:1", "10:1 30:0 40:1"},
    };
    for (const Case& c : cases) {
        const std::string path = testing::TempDir() + "trace_bus_wires.vcd";
        platform::RecordingPort port;
        platform::HandClock clock(0);
    uint64_t& now = clock.now;
        {
            auto traced = platform::MakeTracingPort(port, path, clock);
            for (const Op& op : c.ops) {
                now += 10;
                if (op.mcr < 0) {
                    port.statusValue = op.cts ? platform::kMsrCts : 0;
                    traced->in(0x3FE);
                } else {
                    traced->out(0x3FC, static_cast<uint8_t>(op.mcr));
                }
            }
        }
        EXPECT_EQ(WireChanges(path, "sda"), c.sda) << c.what;
        EXPECT_EQ(WireChanges(path, "scl"), c.scl) << c.what;
        std::remove(path.c_str());
    }
}

}  // namespace
