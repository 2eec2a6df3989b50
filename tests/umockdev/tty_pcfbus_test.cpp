// SPDX-License-Identifier: MIT
// pcfbus on an emulated serial device, as a rig runs it: the idle check
// before a START costs one CTS read and refuses a bus whose CTS reads low,
// a session over standard input answers each line and ends with the port,
// no answer on a tty points to check (from read and from transfer, which
// reads other chips there too), and check's findings agree with its
// verdict on a device whose every call is slow.
#include <sys/ioctl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/bus_service.h"
#include "app/bus_session.h"
#include "app/options.h"
#include "app/script_time.h"
#include "base/program_end.h"
#include "sim/sim_fixture.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_lm75.h"
#include "sim/sim_smbus.h"
#include "support/bus_master_contract.h"
#include "support/pty_run.h"
#include "tests/umockdev/emulated_tty.h"
#include "tools/pcfbus/pcfbus.h"

#if defined(PCFBUS_PATH)

namespace {

using tty_test::EmulatedTty;
using Calls = std::vector<std::string>;

class TtyPcfbusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = tty_test::SkipReason()) GTEST_SKIP() << *why;
        tty_.emplace();
    }
    platform::ToolRun Run(std::vector<std::string> args, const std::string& typed = "") {
        args.insert(args.begin(), "--device=" + tty_->path());
        return platform::RunInPty(PCFBUS_PATH, args, {{"", typed}});
    }
    // The CTS reads of the run: the modem line reads after the port was set up.
    long CtsReads() const {
        const Calls calls = tty_->calls();
        const auto firstSet = std::find_if(calls.begin(), calls.end(),
                                           [](const std::string& c) { return c.rfind("TIOCMSET", 0) == 0; });
        return std::count(firstSet, calls.end(), "TIOCMGET");
    }
    std::optional<EmulatedTty> tty_;
};

TEST_F(TtyPcfbusTest, ABusWhoseCtsReadsLowIsRefusedBeforeAnyStart) {
    tty_->setModemStatus(0);  // nothing on the port: CTS inactive
    const platform::ToolRun run = Run({"read", "scan"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pcfbus: read: bus not idle: SDA reads low: stuck low, or CTS not connected; "
                       "run 'pcfbus check'\n");
    EXPECT_GT(CtsReads(), 1) << "SDA low is watched for a lagging CTS before it is called a fault";
    const Calls calls = tty_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIOCMSET RTS"), 0) << "SDA was never pulled low: no START";
}

TEST_F(TtyPcfbusTest, ATransactionCostsTwoCtsReadsMoreThanItsOwnAndTheMeasureAtOpenAFew) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty_->driveFixture(sim, 0x3F8);
    // The address byte's acknowledge and eight data bits, the idle check and the START's own.
    ASSERT_EQ(Run({"--settle=0", "read"}).status, 0);
    EXPECT_EQ(CtsReads(), 11);
    // Without --settle the adapter's lag is measured first: a read for each
    // of DTR's two changes, again with longer holds while a read's own time
    // (longer on a loaded machine) is near the hold.
    tty_.emplace();
    tty_->driveFixture(sim, 0x3F8);
    ASSERT_EQ(Run({"read"}).status, 0);
    EXPECT_GE(CtsReads(), 13);
    EXPECT_LE(CtsReads(), 11 + 2 * 20) << "the holds double: the measure ends";
}

TEST_F(TtyPcfbusTest, SessionAnswersEachLineAndLeavesTheLinesIdleBetweenAndOffAtTheEnd) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty_->driveFixture(sim, 0x3F8);
    const platform::ToolRun run = Run({"serve"}, "write 0xAA\nread\nfrob\nscan\n\x04");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ok\n0x0a\nerror 2: line 3: unknown command 'frob' (write VALUE, read, transfer MSG..., wait MS, "
                       "get ADDR [REG], set ADDR REG [VALUE], dump ADDR, scan, recover, check, settle US|auto, watch, "
                       "serve, i2c-dev N)\n0x20\n");
    EXPECT_EQ(run.err, "");
    Calls lines;
    for (const std::string& call : tty_->calls())
        if (call.rfind("TIOCMSET", 0) == 0) lines.push_back(call);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "TIOCMSET DTR|RTS") << "idle while it waits for the first line";
    EXPECT_EQ((Calls{lines.end() - 2, lines.end()}), (Calls{"TIOCMSET DTR|RTS", "TIOCMSET -"}))
        << "idle after the last command, the lines off at the end of input";
}

// In-process, so the port can fail between two lines of one session.
TEST_F(TtyPcfbusTest, APortThatFailsEndsTheSessionWithItsAnswer) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty_->driveFixture(sim, 0x3F8);
    const auto parsed = app::ParseOptions(kPcfbusInfo, {"--device=" + tty_->path(), "serve"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    char answers[] = "/tmp/tty-pcfbus-test-XXXXXX";
    ::close(::mkstemp(answers));
    std::string failure;
    int code = -1;
    std::thread session([&] {
        app::BusService bus(kPcfbusInfo, *parsed.options);
        app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
        bus.session().setTime(&time);
        SessionScope current(bus.session());
        std::ofstream out(answers);
        std::ostringstream err;
        try {
            code = RunPcfbus(bus, PcfbusIo{out, err, input[0], -1});
            bus.session().setTime(nullptr);
            bus.close();
        } catch (const platform::PortFailure& e) {
            failure = e.what();
        }
    });
    auto answered = [&] {
        std::ifstream in(answers);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(::write(input[1], "read\n", 5), 5);
    for (int i = 0; i < 500 && answered().find('\n') == std::string::npos; ++i) ::usleep(10000);
    tty_->failRequest(TIOCMGET, EIO);  // unplugged between two lines
    ASSERT_EQ(::write(input[1], "read\nread\n", 10), 10);
    ::close(input[1]);  // a session that went on would end here, with 0
    session.join();
    ::close(input[0]);
    const std::string out = answered();
    ::unlink(answers);
    EXPECT_EQ(code, -1) << "the session ended normally:\n" << out;
    EXPECT_NE(failure.find("cannot read CTS: Input/output error"), std::string::npos) << failure;
    EXPECT_EQ(out, "0x0f\nerror 1: read: " + failure + "\n") << "answered, and nothing after it";
}

TEST_F(TtyPcfbusTest, NoAnswerOnATtyPointsToCheck) {
    platform::SimFixture sim(platform::SimFixture::Config{.expanderPresent = false});
    tty_->driveFixture(sim, 0x3F8);
    const platform::ToolRun run = Run({"read"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "pcfbus: read: no answer from the expander at 0x20; run 'pcfbus check' if the adapter may "
                       "report CTS late\n");
}

TEST_F(TtyPcfbusTest, TransferReadsAChipAndAnAbsentOnePointsToCheck) {
    platform::SimFixture sim;
    platform::SimLm75 sensor(0x48, -25.5);
    sim.attach(sensor);
    tty_->driveFixture(sim, 0x3F8);
    const platform::ToolRun run = Run({"transfer", "w1@0x48", "0", "r2", "transfer", "w0@0x51", "read"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "0xe6 0x80\n");
    EXPECT_EQ(run.err, "pcfbus: transfer: no answer at 0x51: message 1 (w0@0x51); run 'pcfbus check' if the "
                       "adapter may report CTS late\n");
}

TEST_F(TtyPcfbusTest, CheckOnASlowDeviceSaysAtOnceWhereItsVerdictDoes) {
    platform::SimFixture sim;
    tty_->driveFixture(sim, 0x3F8);
    tty_->setCallDelayUs(300);  // every read takes a USB round trip, yet shows the change at once
    const platform::ToolRun run = Run({"check"});
    EXPECT_EQ(run.status, 0) << run.err;
    size_t atOnce = 0;
    for (size_t at = 0; (at = run.out.find("at once (the first read, ", at)) != std::string::npos; ++at) ++atOnce;
    EXPECT_EQ(atOnce, 3u) << run.out;
    EXPECT_NE(run.out.find("\nwiring ok: CTS follows DTR at once, no --settle needed\nsettle=0\n"), std::string::npos)
        << run.out;
}

}  // namespace

#endif

// The bus-master contract on the bit-banger over the emulated device's modem lines.
TEST_F(TtyPcfbusTest, TheBusMasterContractHoldsOnTheEmulatedDevice) {
    platform::SimFixture sim;
    platform::SimSmbus smbus(0x05);
    platform::SimEeprom eeprom(0x50);
    sim.attach(smbus);
    sim.attach(eeprom);
    tty_->driveFixture(sim, 0x3F8);
    const auto parsed = app::ParseOptions(kPcfbusInfo, {"--device=" + tty_->path()});
    ASSERT_TRUE(parsed.options) << parsed.error;
    app::BusService bus(kPcfbusInfo, *parsed.options);
    platform::CheckBusMasterContract(bus);
}
