// SPDX-License-Identifier: MIT
// --address and --sim-address through the whole in-process run: the options
// build the port stack, the tools address the expander where they were told,
// and an expander strapped elsewhere is the no-answer path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "support/harness.h"
#include "tools/pcfctl/pcfctl.h"
#include "tools/pcftest/pcftest.h"

namespace platform {
namespace {

using namespace app;

Options Simulated(const std::vector<std::string>& args, const ToolInfo& tool) {
    std::vector<std::string> all{"--simulate"};
    all.insert(all.end(), args.begin(), args.end());
    const ParseResult parsed = ParseOptions(tool, all);
    if (!parsed.options) throw std::invalid_argument(parsed.error);
    return *parsed.options;
}

TEST(ExpanderAddress, ToolsTalkToTheAddressTheyAreGiven) {
    struct Case {
        std::vector<std::string> args;
        const char* addressWrite;  // the fixture's event for the write's address byte
        const char* addressRead;
        bool answered;
    };
    const Case cases[] = {
        {{}, "ADDR 0x40 ACK", "ADDR 0x41 ACK", true},
        {{"--address=0x27", "--sim-address=39"}, "ADDR 0x4E ACK", "ADDR 0x4F ACK", true},
        {{"--address=56", "--sim-address=0x38"}, "ADDR 0x70 ACK", "ADDR 0x71 ACK", true},
        {{"--address=0x3F", "--sim-address=0x3F"}, "ADDR 0x7E ACK", "ADDR 0x7F ACK", true},
        {{"--sim-address=0x21"}, "ADDR 0x40 NACK", "ADDR 0x41 NACK", false},
        {{"--address=0x38"}, "ADDR 0x70 NACK", "ADDR 0x71 NACK", false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";

        const Options ctl = Simulated(c.args, kPcfctlInfo);
        PortStack stack = BuildPortStack(ctl, kTestHistory);
        const RunResult r = RunFlow(PcfctlMain, stack.port(), Keys("1170\r"), ctl);
        ASSERT_TRUE(r.waitingForKey) << name << "\n" << Dump(r.screen);
        const std::vector<std::string>& events = stack.fixture()->events();
        ASSERT_GE(events.size(), 6u) << name;
        EXPECT_EQ(events[1], c.addressWrite) << name;
        EXPECT_EQ(events[c.answered ? 5 : 4], c.addressRead) << name;
        EXPECT_EQ(Row(r, 2), c.answered ? "vstup = 170" : "IO neodpovida") << name << "\n" << Dump(r.screen);

        const Options test = Simulated(c.args, kPcftestInfo);
        PortStack testStack = BuildPortStack(test, kTestHistory);
        const RunResult t = RunFlow(PcftestMain, testStack.port(), Keys("1170\r"), test);
        ASSERT_TRUE(t.waitingForKey) << name;
        EXPECT_EQ(testStack.fixture()->events()[1], c.addressWrite) << name;
        EXPECT_EQ(testStack.fixture()->latch(), c.answered ? 170 : 0xFF) << name;
        EXPECT_EQ(TextAt(t.screen, 1, 1, 13) == "IO neodpovida", !c.answered) << name << "\n" << Dump(t.screen);
    }
}

TEST(ExpanderAddress, TheNextRunStartsAtTheDefaultAgain) {
    const Options other = Simulated({"--address=0x25", "--sim-address=0x25"}, kPcfctlInfo);
    PortStack first = BuildPortStack(other, kTestHistory);
    ASSERT_TRUE(RunFlow(PcfctlMain, first.port(), Keys("11\r"), other).waitingForKey);

    SimFixture sim(Recorded());
    ASSERT_TRUE(RunFlow(PcfctlMain, sim, Keys("11\r")).waitingForKey);
    ASSERT_GE(sim.events().size(), 2u);
    EXPECT_EQ(sim.events()[1], "ADDR 0x40 ACK") << "a run without options talks to 0x20";
}

}  // namespace
}  // namespace platform
