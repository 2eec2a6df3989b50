// SPDX-License-Identifier: MIT
// The i2c-dev node's calls on an emulated serial device: a port that fails
// under a call gives that caller EIO, every call after it EIO without
// touching the port, and the failure with its reason for the node to end on.
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/options.h"
#include "app/script_time.h"
#include "base/program_end.h"
#include "sim/sim_fixture.h"
#include "tests/umockdev/emulated_tty_test.h"
#include "tools/pcfbus/i2c_dev_calls.h"
#include "tools/pcfbus/pcfbus.h"

namespace {

class TtyI2cDevTest : public tty_test::EmulatedTtyTest {};

TEST_F(TtyI2cDevTest, APortThatFailsGivesEioAndEndsTheNode) {
    platform::SimFixture sim(platform::SimFixture::Config{0x0F, true});
    tty().driveFixture(sim, 0x3F8);
    const auto parsed = app::ParseOptions(kPcfbusInfo, {"--device=" + tty().path(), "i2c-dev", "9"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    app::BusService bus(kPcfbusInfo, *parsed.options);
    app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
    bus.session().setTime(&time);
    bus.open();
    pcfbus::i2cdev::Node node(bus, {});
    pcfbus::i2cdev::OpenFile file{0x20, false};
    EXPECT_EQ(node.read(file, 1).data, std::vector<uint8_t>{0x0F}) << "the expander's inputs, before the failure";

    tty().failRequest(TIOCMGET, EIO);  // unplugged between two calls
    EXPECT_EQ(node.read(file, 1).errnum, EIO);
    ASSERT_TRUE(node.failure());
    std::string why;
    try {
        std::rethrow_exception(node.failure());
    } catch (const platform::PortFailure& e) {
        why = e.what();
    }
    EXPECT_NE(why.find("cannot read CTS: Input/output error"), std::string::npos) << why;

    tty().failRequest(TIOCMGET, 0);
    tty().clearCalls();
    EXPECT_EQ(node.write(file, std::vector<uint8_t>{0x55}), -EIO) << "a failed port serves nobody";
    EXPECT_TRUE(tty().calls().empty()) << "and is not touched again";
    bus.session().setTime(nullptr);
}

}  // namespace
