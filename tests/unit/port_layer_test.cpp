// SPDX-License-Identifier: MIT
// The contract of every port layer: open, out, in, idle and close reach the
// port below, in the order they were made, whatever the layer does on the way.
// Checked for each layer on its own and for the whole stack the options
// build, on a port that records what reaches it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/port_stack.h"
#include "base/clock.h"
#include "platform/serial/backends.h"
#include "support/harness.h"

namespace {

using platform::PortIo;
using platform::RealClock;

// What reached the bottom of the stack, in order.
class CallLog final : public PortIo {
public:
    explicit CallLog(std::vector<std::string>& calls) : calls_(calls) {}
    void out(uint16_t address, uint8_t value) override {
        calls_.push_back("out " + std::to_string(address) + " " + std::to_string(value));
    }
    uint8_t in(uint16_t address) override {
        calls_.push_back("in " + std::to_string(address));
        return 0;
    }
    void open(uint16_t address) override { calls_.push_back("open " + std::to_string(address)); }
    void idle() override { calls_.push_back("idle"); }
    void close() override { calls_.push_back("close"); }

private:
    std::vector<std::string>& calls_;
};

// The calls a tool makes: the port taken, lines, break, a CTS read, a wait, the end.
void Drive(PortIo& port) {
    port.open(0x3FC);
    port.out(0x3FC, 0x03);
    port.out(0x3FC, 0x01);
    port.out(0x3FB, 0x40);
    port.in(0x3FE);
    port.idle();
    port.out(0x3FC, 0x00);
    port.close();
}

const std::vector<std::string> kExpected{"open 1020", "out 1020 3", "out 1020 1", "out 1019 64", "in 1022",
                                         "idle",      "out 1020 0", "close"};

std::string TracePath() { return testing::TempDir() + "port_layer.vcd"; }

TEST(PortLayer, EachLayerPassesEveryCallDownInOrder) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<PortIo>(PortIo&)> make;
    };
    const Case cases[] = {
        {"trace", [](PortIo& below) { return platform::MakeTracingPort(below, TracePath(), RealClock()); }},
        {"settle", [](PortIo& below) { return platform::MakeSettlingPort(below, 1, RealClock()); }},
        {"pacing", [](PortIo& below) { return platform::MakePacedPort(below, RealClock()); }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        CallLog bottom(calls);
        const auto layer = c.make(bottom);
        Drive(*layer);
        EXPECT_EQ(calls, kExpected) << c.name;
    }
}

TEST(PortLayer, TheWholeStackPassesEveryCallDownInOrder) {
    app::Options options;
    options.traceFile = TracePath();
    options.settleUs = 1;
    std::vector<std::string> calls;
    app::PortStack stack = app::BuildPortStack(options, std::make_unique<CallLog>(calls));
    Drive(stack.port());
    EXPECT_EQ(calls, kExpected) << "trace, settle and pacing over the backend";
}

}  // namespace
