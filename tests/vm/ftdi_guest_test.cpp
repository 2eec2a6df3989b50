// SPDX-License-Identifier: MIT
// The FTDI backend through a real kernel: each case boots the USB guest
// (Debian's generic kernel: xHCI, usbfs, the FTDI serial driver) with the
// emulated FT232R on its USB port over usb-redir, runs a built tool there
// with --ftdi once the serial driver has the adapter, and checks what the
// guest reported, what the chips behind the pins saw, and that the serial
// driver had the adapter again after the run.
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "sim/sim_eeprom.h"
#include "support/pty_run.h"
#include "tests/vm/expander_events.h"
#include "tests/vm/guest.h"
#include "tests/vm/redirected_ftdi.h"

#ifdef VM_USB_DIR

namespace {

using vm_test::Events;
using vm_test::operator+;
using vm_test::Read;
using vm_test::Scanned;
using vm_test::Unanswered;
using vm_test::Written;

// The guest's wrapper around each tool: it waits (20 s at most) for the
// serial driver to have the adapter, runs the tool, and tells on its
// standard error whether the adapter's tty is there again afterwards.
const char kWithAdapter[] = R"sh(#!/bin/sh
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
[ -e /dev/ttyUSB0 ] || { echo "with-adapter: no /dev/ttyUSB0 after 20 s" >&2; exit 125; }
"$@"
status=$?
echo "after the run: $(ls /dev/ttyUSB* 2>/dev/null)" >&2
exit $status
)sh";
const std::string kTtyBack = "after the run: /dev/ttyUSB0\n";

constexpr char kSerial[] = "PCF25V01";

struct Case {
    const char* name;
    ftdi_test::Ft232rModel::Config chip;
    std::vector<std::string> init;  // the guest init's MODE, then the tool and its arguments
    std::vector<platform::Exchange> keys;
    int status;
    std::string out;
    std::string err;  // the tool's, before the wrapper's line
    Events events;
    // The EEPROM's bytes from 0x10 on, after the run.
    std::vector<uint8_t> eeprom = {};
};

// A failing case is named, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

ftdi_test::Ft232rModel::Config Chip(uint8_t inputs, uint8_t address = 0x20) {
    return {.serial = kSerial, .expanderAddress = address, .inputs = inputs, .history = 64};
}

std::vector<std::string> Tool(const std::string& mode, std::vector<std::string> args) {
    args.insert(args.begin(), {mode, "with-adapter"});
    return args;
}

const Case kCases[] = {
    {"WriteThenReadBackTheExpandersInputs", Chip(0xF0),
     Tool("script", {"pcfbus", "--ftdi", "write", "0x55", "read"}), {},
     0, "0x50\n", "", Written(0x55) + Read(0x50)},
    {"ScanFindsTheExpander", Chip(0xFF, 0x3A),
     Tool("script", {"pcfbus", "--ftdi", "scan"}), {},
     0, "0x3a\n", "", Scanned(0x3A)},
    {"EepromWrittenItsCycleWaitedReadBack", Chip(0xFF),
     Tool("script", {"pcfbus", "--ftdi", "transfer", "w3@0x50", "0x10", "7", "9", "wait", "6", "transfer", "w1@0x50",
                     "0x10", "r2"}), {},
     // The expander hears the EEPROM's transactions go by.
     0, "0x07 0x09\n", "", Unanswered(0x50) + Events{"START", "ADDR 0xA0 NACK", "REPEATED START", "ADDR 0xA1 NACK", "STOP"},
     {0x07, 0x09, 0xFF}},
    {"BySerialNumber", Chip(0xA5),
     Tool("script", {"pcfbus", std::string("--ftdi=") + kSerial, "read"}), {},
     0, "0xa5\n", "", Read(0xA5)},
    {"ByItsTtyFoundThroughSysfs", Chip(0x3C),
     Tool("script", {"pcfbus", "--ftdi=/dev/ttyUSB0", "read"}), {},
     0, "0x3c\n", "", Read(0x3C)},
    {"AnotherSerialNumberIsNamedWithTheAdapterThereIs", Chip(0xFF),
     Tool("script", {"pcfbus", "--ftdi=NOPE", "read"}), {},
     1, "", std::string("pcfbus: no FTDI adapter with the serial number NOPE (found: ") + kSerial +
                " (bus 1 device 2))\n", {}},
    {"PcfctlOnTheConsoleReadsBackWhatItWrote", Chip(0xFF),
     Tool("terminal", {"pcfctl", "--ftdi"}),
     {{"ZVOL", "1"}, {"bajt", "170\r"}, {"vstup = 170", "0\r"}},
     0, "", "", Written(0xAA) + Read(0xAA) + Written(0x00) + Read(0x00)},
};

class FtdiGuestTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (auto why = vm_test::SkipReason(VM_USB_DIR)) GTEST_SKIP() << *why;
        ASSERT_TRUE(std::filesystem::exists(VM_USB_DIR "/initramfs.cpio"))
            << "no USB guest image in " VM_USB_DIR ": the vm_usb_image test prepares it";
    }
};

TEST_P(FtdiGuestTest, Runs) {
    const Case& c = GetParam();
    const char* scratch = std::getenv("TEST_TMPDIR");
    const std::string socket =
        std::string(scratch != nullptr ? scratch : "/tmp") + "/ftdi-redir-" + std::to_string(::getpid()) + ".sock";
    vm_test::RedirectedFtdi adapter(socket, c.chip);
    platform::SimEeprom eeprom(0x50);
    adapter.attach(eeprom);
    const vm_test::GuestRun run = vm_test::RunGuest(VM_USB_DIR, "", c.init, c.keys,
                                                    {{"/bin/with-adapter", kWithAdapter}}, adapter.qemuArgs());
    adapter.stop();
    const std::string context = "console:\n" + run.console + "\nQEMU:\n" + run.qemuErr + "\nusb-redir:\n" +
                                adapter.trouble();
    ASSERT_TRUE(run.reported) << "the guest did not report the tool's end\n" << context;
    std::fprintf(stderr, "%s", context.c_str());

    EXPECT_EQ(run.status, c.status) << "stderr: " << run.err << "\n" << context;
    EXPECT_EQ(run.out, c.out) << context;
    EXPECT_EQ(run.err, c.err + kTtyBack) << "the tool's errors, then whether the serial driver has the adapter again";
    EXPECT_EQ(adapter.events(), c.events) << "the bus as the expander saw it";
    EXPECT_FALSE(adapter.bitBang()) << "the adapter is left in serial mode";
    for (size_t i = 0; i < c.eeprom.size(); ++i)
        EXPECT_EQ(eeprom.contents()[0x10 + i], c.eeprom[i]) << "the EEPROM's byte at " << platform::Hex(static_cast<unsigned>(0x10 + i), 2);
    EXPECT_EQ(adapter.trouble(), "") << "usb-redir";
}

INSTANTIATE_TEST_SUITE_P(UsbGuest, FtdiGuestTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace

#endif
