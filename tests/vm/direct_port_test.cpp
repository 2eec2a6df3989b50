// SPDX-License-Identifier: MIT
// The direct backend for real: each case boots a virtual PC whose COM1 is an
// emulated host tty wired to the simulated fixture, runs a built tool there
// with --direct (ioperm, outb, inb on the guest's 16550), and checks what
// the guest reported and what the fixture saw on its wires.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "sim/sim_fixture.h"
#include "platform/serial/uart.h"
#include "support/harness.h"
#include "support/pty_run.h"
#include "tests/umockdev/emulated_tty.h"
#include "tests/vm/expander_events.h"
#include "tests/vm/guest.h"

#ifdef VM_DIR

namespace {

constexpr uint16_t kCom1 = platform::kComBases[0];

using vm_test::Events;
using vm_test::operator+;
using vm_test::Read;
using vm_test::Scanned;
using vm_test::Unanswered;
using vm_test::Written;

struct Case {
    const char* name;
    platform::SimFixture::Config model;
    std::vector<std::string> init;  // the guest init's MODE TOOL ARGS...
    std::vector<platform::Exchange> keys;
    int status;
    std::string out;                 // the whole standard output, each lag as "N us" (see WithLagsAsN)
    std::string err;
    std::vector<std::string> shown;  // texts the console shows, in this order
    Events events;
    uint8_t latch;
    bool linesHigh;                  // DTR and RTS at the end: high (bus idle) or off
};

// A failing case is named, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

platform::SimFixture::Config Model(uint8_t inputs, uint8_t address = 0x20, std::optional<bool> ctsStuck = {}) {
    platform::SimFixture::Config c = platform::Recorded({inputs, true, address});
    c.ctsStuck = ctsStuck;
    return c;
}

// The check's lags differ from run to run: "(the first read, 412 us)" is
// compared as "(the first read, N us)".
std::string WithLagsAsN(std::string out) {
    const std::string lead = "(the first read, ";
    for (size_t at = out.find(lead); at != std::string::npos; at = out.find(lead, at + 1)) {
        const size_t begin = at + lead.size();
        size_t end = begin;
        while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
        if (end > begin && out.compare(end, 4, " us)") == 0) out.replace(begin, end - begin, "N");
    }
    return out;
}

const Case kCases[] = {
    {"WriteThenReadBackTheModelsInputs", Model(0xF0),
     {"script", "pcfbus", "--direct", "--port=1", "write", "0xaa", "read"}, {},
     0, "0xa0\n", "", {}, Written(0xAA) + Read(0xA0), 0xAA, false},
    {"KeepLinesLeavesTheBusIdle", Model(0xFF),
     {"script", "pcfbus", "--direct", "--port=1", "--keep-lines", "write", "0x5a"}, {},
     0, "", "", {}, Written(0x5A), 0x5A, true},
    {"NoAnswerAtAnotherAddressRunsNothingAfter", Model(0xFF),
     {"script", "pcfbus", "--direct", "--port=1", "--address=0x21", "write", "0x55", "read"}, {},
     3, "", "pcfbus: write 0x55: no answer from the expander at 0x21\n", {}, Unanswered(0x21), 0xFF, false},
    {"ScanFindsTheExpander", Model(0xFF, 0x3A),
     {"script", "pcfbus", "--direct", "--port=1", "scan"}, {},
     0, "0x3a\n", "", {}, Scanned(0x3A), 0xFF, false},
    // The wiring check addresses nobody: the expander sees no transaction.
    {"CheckFindsTheWiringGood", Model(0xFF),
     {"script", "pcfbus", "--direct", "--port=1", "check"}, {},
     0,
     "bus idle (DTR and RTS high): SDA reads high at once (the first read, N us)\n"
     "clock low, DTR low: SDA reads low at once (the first read, N us)\n"
     "clock low, DTR high: SDA reads high at once (the first read, N us)\n"
     "wiring ok: CTS follows DTR at once, no --settle needed\n"
     "settle=0\n",
     "", {}, {}, 0xFF, false},
    {"CheckNamesACtsThatDoesNotFollowDtr", Model(0xFF, 0x20, true),
     {"script", "pcfbus", "--direct", "--port=1", "check"}, {},
     1,
     "bus idle (DTR and RTS high): SDA reads high at once (the first read, N us)\n"
     "clock low, DTR low: SDA still reads high after 200000 us\n"
     "clock low, DTR high: SDA reads high at once (the first read, N us)\n"
     "wiring fault: CTS does not follow DTR: DTR not wired to SDA, or CTS wired to another line\n",
     "pcfbus: check: wiring fault: CTS does not follow DTR: DTR not wired to SDA, or CTS wired to another line\n",
     {}, {}, 0xFF, false},
    {"WithoutTheRightsTheToolNamesThePortAndTouchesNoLine", Model(0xFF),
     {"unprivileged", "pcfbus", "--direct", "--port=1", "read"}, {},
     1, "",
     "pcfbus: COM1 (port 0x3F8): cannot get register access: Operation not permitted (needs root or CAP_SYS_RAWIO)\n",
     {}, {}, 0xFF, false},
    {"PcfctlOnTheConsoleReadsBackWhatTheModelHolds", Model(0xF0),
     {"terminal", "pcfctl", "--direct"},
     // Each next value once the last one's read-back shows, whatever it reads.
     {{"ZVOL PORT", "1"}, {"vystupni bajt", "170\r"}, {"vstup = ", "85\r"}, {"vstup = ", "0\r"}},
     // The last read-back goes with the screen as the tool ends.
     0, "", "", {"vstup = 160", "vstup = 80"},
     Written(0xAA) + Read(0xA0) + Written(0x55) + Read(0x50) + Written(0x00) + Read(0x00), 0x00, false},
};

class DirectPortTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (auto why = tty_test::SkipReason()) GTEST_SKIP() << *why;
        if (auto why = vm_test::SkipReason(VM_DIR)) GTEST_SKIP() << *why;
        ASSERT_TRUE(std::filesystem::exists(VM_DIR "/initramfs.cpio"))
            << "no guest image in " VM_DIR ": the vm_image test prepares it";
    }
};

TEST_P(DirectPortTest, Runs) {
    const Case& c = GetParam();
    tty_test::EmulatedTty tty;
    platform::SimFixture model(c.model);
    tty.driveFixture(model, kCom1);
    const vm_test::GuestRun run = vm_test::RunGuest(VM_DIR, tty.path(), c.init, c.keys);
    const std::string context = "console:\n" + run.console + "\nQEMU:\n" + run.qemuErr;
    ASSERT_TRUE(run.reported) << "the guest did not report the tool's end\n" << context;

    EXPECT_EQ(run.status, c.status) << "stderr: " << run.err << "\n" << context;
    EXPECT_EQ(WithLagsAsN(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
    size_t from = 0;
    for (const std::string& text : c.shown) {
        from = run.console.find(text, from);
        ASSERT_NE(from, std::string::npos) << "the console does not show '" << text << "' after the texts before it\n"
                                           << context;
    }

    // The machine is off: nothing drives the fixture any more.
    EXPECT_EQ(model.events(), c.events) << "the bus as the expander saw it";
    EXPECT_EQ(model.latch(), c.latch) << "the expander's latch";
    EXPECT_EQ(model.dtr(), c.linesHigh) << "DTR at the end";
    EXPECT_EQ(model.rts(), c.linesHigh) << "RTS at the end";
    EXPECT_FALSE(model.txdSpace()) << "no tool here sets a break";
}

INSTANTIATE_TEST_SUITE_P(Guest, DirectPortTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace

#endif
