// SPDX-License-Identifier: MIT
// pcfbus i2c-dev for real: a virtual PC with CUSE loaded runs the node and
// Debian's unmodified I2C tools and smbus2 on it. Each boot starts the node,
// runs a table of commands one after another in a shell, each reported
// between markers, then ends the node with a signal; each command is then
// checked as a case of its own. One boot serves the simulated fixture with
// its EEPROM, LM75 and SMBus device; another the fixture on the guest's
// COM1, an emulated tty on this side wired to the simulated expander.
// GCC 12 warns of maybe-uninitialized members deep inside libstdc++'s
// std::regex when built with the sanitizers: a false report in the library,
// not in this file, which the patterns of the cases need.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_fixture.h"
#include "platform/serial/uart.h"
#include "support/harness.h"
#include "tests/umockdev/emulated_tty.h"
#include "tests/vm/guest.h"

#ifdef VM_DIR

namespace {

struct Case {
    const char* name;
    std::string command;  // one shell command line in the guest; its stdout and stderr together are its output
    int status;
    std::string output;   // a regular expression for the whole output
};

// What one boot reported: each case's output and status, and the node's own end.
struct Boot {
    std::string skipped;  // why there was no guest
    std::string failure;  // the guest did not report, with its console
    std::map<std::string, std::pair<std::string, int>> cases;
    std::string console;
};

// The guest's shell: the node started with daemon (its standard output and
// error kept apart), the cases once it is ready, then SIGTERM and what the
// node left behind. Output lines come back between "@@" markers.
std::string GuestScript(const std::vector<std::string>& daemons, const std::vector<Case>& cases) {
    std::string s = "#!/bin/sh\n"
                    "# One node after another: each started, the cases run on it, then SIGTERM.\n"
                    "start() {\n"
                    "    rm -f /tmp/node.out /tmp/node.err\n"
                    "    \"$@\" >/tmp/node.out 2>/tmp/node.err &\n"
                    "    node=$!\n"
                    "    i=0\n"
                    "    while [ ! -s /tmp/node.out ] && [ $i -lt 600 ] && kill -0 $node 2>/dev/null; do\n"
                    "        usleep 50000; i=$((i + 1))\n"
                    "    done\n"
                    "}\n"
                    "stop() {\n"
                    "    kill -TERM $node; wait $node; status=$?\n"
                    "    echo \"@@case $1\"; cat /tmp/node.out /tmp/node.err\n"
                    "    [ -e /dev/i2c-9 ] && echo 'the node is still there'\n"
                    "    echo \"@@status $status\"\n"
                    "}\n"
                    "run() {\n"
                    "    echo \"@@case $1\"; sh -c \"$2\" 2>&1; echo \"@@status $?\"\n"
                    "}\n";
    for (size_t d = 0; d < daemons.size(); ++d) {
        s += "start " + daemons[d] + "\n";
        for (const Case& c : cases) {
            if (c.command.empty()) continue;  // the node's own end, reported by stop
            std::string quoted;
            for (const char ch : c.command) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            s += "run " + std::string(c.name) + std::to_string(d) + " '" + quoted + "'\n";
        }
        s += "stop NodeEndsOnSigterm" + std::to_string(d) + "\n";
    }
    return s;
}

std::map<std::string, std::pair<std::string, int>> Reported(const std::string& out) {
    std::map<std::string, std::pair<std::string, int>> cases;
    static const std::regex kCase("@@case (\\w+)\n([^]*?)\n?@@status ([0-9]+)\n");
    for (std::sregex_iterator it(out.begin(), out.end(), kCase), end; it != end; ++it)
        cases[(*it)[1]] = {(*it)[2], std::stoi((*it)[3])};
    return cases;
}

Boot BootWith(const std::vector<std::string>& daemons, const std::vector<Case>& cases,
              platform::SimFixture* fixture) {
    Boot boot;
    if (auto why = tty_test::SkipReason()) {
        boot.skipped = *why;
        return boot;
    }
    if (auto why = vm_test::SkipReason(VM_DIR)) {
        boot.skipped = *why;
        return boot;
    }
    if (auto why = vm_test::PackagesSkipReason(VM_DIR)) {
        boot.skipped = *why;
        return boot;
    }
    if (!std::filesystem::exists(VM_DIR "/initramfs.cpio")) {
        boot.failure = "no guest image in " VM_DIR ": the vm_image test prepares it";
        return boot;
    }
    tty_test::EmulatedTty tty;
    platform::SimFixture idle(platform::Recorded({0xFF, true, 0x20}));
    tty.driveFixture(fixture != nullptr ? *fixture : idle, platform::kComBases[0]);
    const vm_test::GuestRun run = vm_test::RunGuest(VM_DIR, tty.path(), {"script", "sh", "/cases.sh"}, {},
                                                    {{"/cases.sh", GuestScript(daemons, cases)}});
    boot.console = run.console + "\nQEMU:\n" + run.qemuErr;
    if (!run.reported) boot.failure = "the guest did not report the script's end\n" + boot.console;
    boot.cases = Reported(run.out);
    return boot;
}

// Checks the table's cases against what the boot reported, each named in its failures.
void Check(const Boot& boot, const std::vector<Case>& cases, size_t daemon) {
    if (!boot.skipped.empty()) GTEST_SKIP() << boot.skipped;
    ASSERT_TRUE(boot.failure.empty()) << boot.failure;
    for (const Case& c : cases) {
        const std::string name = c.name + std::to_string(daemon);
        const auto it = boot.cases.find(name);
        if (it == boot.cases.end()) {
            ADD_FAILURE() << "the guest did not run " << name << "\n" << boot.console;
            continue;
        }
        const auto& [output, status] = it->second;
        EXPECT_EQ(status, c.status) << name << ": " << c.command << "\n" << output;
        EXPECT_TRUE(std::regex_match(output, std::regex(c.output)))
            << name << ": " << c.command << "\noutput:\n" << output << "\nwanted:\n" << c.output;
    }
}

// The expander at 0x20 (owned by a driver elsewhere, so i2cdetect shows UU),
// a 24C02 at 0x50, an LM75 at 0x48 at 25.5 degrees and the SMBus device at
// 0x05, below the addresses i2cdetect scans (the I2C tools reach it with -a).
const std::string kSimulated =
    "pcfbus --simulate --sim-eeprom=0x50 --sim-lm75=0x48 --sim-temperature=25.5 --sim-smbus=0x05 i2c-dev 9 "
    "--owned=0x20";

const std::string kGrid =
    "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
    "00:                         -- -- -- -- -- -- -- -- \n"
    "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "20: UU -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- -- \n"
    "50: 50 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "70: -- -- -- -- -- -- -- --                         ";

const std::vector<Case> kSimulatedCases = {
    {"DetectShowsTheChipsAndTheOwnedAddress", "/usr/sbin/i2cdetect -y 9", 0, kGrid},
    {"FunctionalityIsPlainI2cAndSmbusByTransfers", "/usr/sbin/i2cdetect -F 9", 0,
     "Functionalities implemented by /dev/i2c-9:\n"
     "I2C                              yes\n"
     "SMBus Quick Command              yes\n"
     "SMBus Send Byte                  yes\n"
     "SMBus Receive Byte               yes\n"
     "SMBus Write Byte                 yes\n"
     "SMBus Read Byte                  yes\n"
     "SMBus Write Word                 yes\n"
     "SMBus Read Word                  yes\n"
     "SMBus Process Call               yes\n"
     "SMBus Block Write                yes\n"
     "SMBus Block Read                 yes\n"
     "SMBus Block Process Call         yes\n"
     "SMBus PEC                        yes\n"
     "I2C Block Write                  yes\n"
     "I2C Block Read                   yes"},
    {"OwnedAddressNeedsForce", "/usr/sbin/i2cget -y 9 0x20", 1,
     "Error: Could not set address to 0x20: Device or resource busy"},
    {"SendByteToTheExpanderThenReceiveIt", "/usr/sbin/i2cset -f -y 9 0x20 0x5a && /usr/sbin/i2cget -f -y 9 0x20", 0,
     "0x5a"},
    {"ByteDataWrittenAndReadBack", "/usr/sbin/i2cset -y 9 0x50 0x10 0xab && /usr/sbin/i2cget -y 9 0x50 0x10", 0,
     "0xab"},
    {"PageWriteAckPollingAndReadBack",
     "/usr/sbin/i2ctransfer -y 9 w9@0x50 0x20 1 2 3 4 5 6 7 8 && n=0 && "
     "until /usr/sbin/i2ctransfer -y 9 w1@0x50 0x20 2>/dev/null; do n=$((n + 1)); done && "
     "/usr/sbin/i2ctransfer -y 9 w1@0x50 0x20 r8",
     0, "0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08"},
    {"DumpInByteMode", "/usr/sbin/i2cdump -y -r 0x10-0x2f 9 0x50 b", 0,
     "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
     "10: ab ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff    \\?\\.+\n"
     "20: 01 02 03 04 05 06 07 08 ff ff ff ff ff ff ff ff    [^\n]+"},
    {"DumpInWordMode", "/usr/sbin/i2cdump -y -r 0x00-0x07 9 0x48 w", 0,
     "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n"
     "00: 8019 0000 004b 0050 8019 0000 004b 0050 "},
    {"AbsentAddressIsRemoteIoErrorInRdwr", "/usr/sbin/i2ctransfer -y 9 w1@0x51 0x00", 1,
     "Error: Sending messages failed: Remote I/O error"},
    {"AbsentAddressFailsInSmbus", "/usr/sbin/i2cget -y 9 0x51 0x00", 2, "Error: Read failed"},
    {"Smbus2ByteAndWordCalls",
     "/usr/bin/python3 -c 'from smbus2 import SMBus\n"
     "with SMBus(9) as b:\n"
     "    b.write_byte_data(0x50, 0x11, 0xcd)\n"
     "    while True:\n"
     "        try: b.write_quick(0x50); break\n"
     "        except OSError: pass\n"
     "    print(hex(b.read_byte_data(0x50, 0x11)), hex(b.read_word_data(0x48, 0)))\n"
     "    b.write_byte(0x50, 0x11); print(hex(b.read_byte(0x50)))'",
     0, "0xcd 0x8019\n0xcd"},
    {"Smbus2BlockCallsThroughReceiveLength",
     "/usr/bin/python3 -c 'from smbus2 import SMBus\n"
     "with SMBus(9) as b:\n"
     "    b.write_i2c_block_data(0x50, 0x40, [3, 0x0a, 0x0b, 0x0c])\n"
     "    while True:\n"
     "        try: b.write_quick(0x50); break\n"
     "        except OSError: pass\n"
     "    print(b.read_block_data(0x50, 0x40), b.read_i2c_block_data(0x50, 0x40, 4))'",
     0, "\\[10, 11, 12\\] \\[3, 10, 11, 12\\]"},
    {"Smbus2RdwrAndTheErrnoOfANak",
     "/usr/bin/python3 -c 'from smbus2 import SMBus, i2c_msg\n"
     "with SMBus(9) as b:\n"
     "    w, r = i2c_msg.write(0x50, [0x20]), i2c_msg.read(0x50, 4)\n"
     "    b.i2c_rdwr(w, r); print(list(r))\n"
     "    try: b.read_byte(0x51)\n"
     "    except OSError as e: print(e.errno)'",
     0, "\\[1, 2, 3, 4\\]\n121"},
    // The SMBus device's block register 0xc1 holds c1 c2 c3 c4 from power-up.
    {"SmbusBlockReadWithTheTools", "/usr/sbin/i2cget -y -a 9 0x05 0xc1 s", 0, "0xc1 0xc2 0xc3 0xc4"},
    // The p suffix: each transaction with its PEC, which the device checks on
    // what it is written and sends after what it is read. The EEPROM stores
    // a write's PEC after its data byte: 0xc3 is that of a0 60 12.
    {"PecWithTheTools",
     "/usr/sbin/i2cset -y -a 9 0x05 0x10 0x42 bp && /usr/sbin/i2cget -y -a 9 0x05 0x10 bp && "
     "/usr/sbin/i2cget -y -a 9 0x05 0x81 wp && /usr/sbin/i2cset -y -a 9 0x05 0xc2 1 2 3 sp && "
     "/usr/sbin/i2cget -y -a 9 0x05 0xc2 sp && /usr/sbin/i2cset -y 9 0x50 0x60 0x12 bp && "
     "until /usr/sbin/i2ctransfer -y 9 w1@0x50 0x61 2>/dev/null; do :; done && /usr/sbin/i2cget -y 9 0x50 0x61",
     0, "0x42\n0x817e\n0x01 0x02 0x03\n0xc3"},
    // The LM75 knows no PEC: the byte after its temperature is the first again.
    {"PecMismatchFailsTheToolsRead", "/usr/sbin/i2cget -y 9 0x48 0x00 wp", 2, "Error: Read failed"},
    // An erased EEPROM sends 0xff as a block's count.
    {"BlockCountOutOfRangeFailsTheToolsRead", "/usr/sbin/i2cget -y 9 0x50 0xf0 s", 2, "Error: Read failed"},
    {"Smbus2BlockReadAndTheCalls",
     "/usr/bin/python3 -c 'from smbus2 import SMBus\n"
     "with SMBus(9) as b:\n"
     "    print(b.read_block_data(0x05, 0xc1))\n"
     "    print(hex(b.process_call(0x05, 0x82, 0x1234)), hex(b.read_word_data(0x05, 0x82)))\n"
     "    print(b.block_process_call(0x05, 0xc3, [9, 8, 7]), b.read_block_data(0x05, 0xc3))'",
     0, "\\[193, 194, 195, 196\\]\n0x1234 0x1234\n\\[9, 8, 7\\] \\[9, 8, 7\\]"},
    {"Smbus2WithPec",
     "/usr/bin/python3 -c 'from smbus2 import SMBus\n"
     "with SMBus(9) as b:\n"
     "    b.pec = 1\n"
     "    b.write_byte_data(0x05, 0x11, 0x5a); print(hex(b.read_byte_data(0x05, 0x11)))\n"
     "    b.write_block_data(0x05, 0xc4, [1, 2]); print(b.read_block_data(0x05, 0xc4))\n"
     "    print(hex(b.process_call(0x05, 0x83, 0xbeef)), b.block_process_call(0x05, 0xc5, [4, 5, 6]))'",
     0, "0x5a\n\\[1, 2\\]\n0xbeef \\[4, 5, 6\\]"},
    // EBADMSG for a PEC that does not match, EPROTO for a block count
    // outside 1..32; the bus serves the next call after either.
    {"Smbus2ErrnoOfABadPecAndABadCount",
     "/usr/bin/python3 -c 'from smbus2 import SMBus\n"
     "with SMBus(9) as b:\n"
     "    b.pec = 1\n"
     "    try: b.read_word_data(0x48, 0)\n"
     "    except OSError as e: print(e.errno)\n"
     "    b.pec = 0\n"
     "    try: b.read_block_data(0x50, 0xf0)\n"
     "    except OSError as e: print(e.errno)\n"
     "    print(hex(b.read_word_data(0x48, 0)), hex(b.read_byte_data(0x50, 0xf0)))'",
     0, "74\n71\n0x8019 0xff"},
    // CUSE carries at most 128 KiB of a call's arguments each way: the
    // kernel refuses a larger transfer with ENOMEM before the node sees it.
    {"TransfersUpToCusesLimitPerCall",
     "/usr/bin/python3 -c 'from smbus2 import SMBus, i2c_msg\n"
     "with SMBus(9) as b:\n"
     "    r = [i2c_msg.read(0x50, 8192) for _ in range(15)]\n"
     "    b.i2c_rdwr(i2c_msg.write(0x50, [0]), *r); print(sum(len(bytes(m)) for m in r))\n"
     "    b.i2c_rdwr(*[i2c_msg.write(0x50, bytes(8192)) for _ in range(15)])\n"
     "    try: b.i2c_rdwr(*[i2c_msg.write(0x50, bytes(4096)) for _ in range(42)])\n"
     "    except OSError as e: print(e.errno)\n"
     "    try: b.i2c_rdwr(*[i2c_msg.read(0x50, 4096) for _ in range(42)])\n"
     "    except OSError as e: print(e.errno)'",
     0, "122880\n12\n12"},
    // Each open file has its own address: the LM75's file reads its temperature between the EEPROM's calls.
    {"ReadAndWriteOnEachFilesAddress",
     "/usr/bin/python3 -c 'import os, fcntl\n"
     "eeprom, lm75 = os.open(\"/dev/i2c-9\", os.O_RDWR), os.open(\"/dev/i2c-9\", os.O_RDWR)\n"
     "fcntl.ioctl(eeprom, 0x0703, 0x50); fcntl.ioctl(lm75, 0x0703, 0x48)\n"
     "print(os.write(eeprom, bytes([0x20])), os.read(lm75, 2).hex(), os.read(eeprom, 3).hex())'",
     0, "1 1980 010203"},
    {"JsonNodeAnnouncesItselfAndEndsOnSigint",
     "pcfbus --simulate --json i2c-dev 10 >/tmp/json & p=$!; "
     "while [ ! -s /tmp/json ]; do usleep 20000; done; kill -INT $p; wait $p; echo $?; cat /tmp/json; "
     "if [ -e /dev/i2c-10 ]; then echo left; fi",
     0, "0\n\\{\"command\":\"i2c-dev\",\"ok\":true,\"device\":\"/dev/i2c-10\"\\}"},
    {"HangUpEndsTheNodeToo",
     "pcfbus --simulate i2c-dev 11 >/tmp/hup & p=$!; "
     "while [ ! -s /tmp/hup ]; do usleep 20000; done; kill -HUP $p; wait $p; echo $?; if [ -e /dev/i2c-11 ]; then echo left; fi",
     0, "0"},
    {"NodeEndsWithAFileStillOpen",
     "pcfbus --simulate i2c-dev 12 >/tmp/open & p=$!; "
     "while [ ! -s /tmp/open ]; do usleep 20000; done; (exec 3<>/dev/i2c-12; sleep 5) & c=$!; usleep 300000; "
     "kill -TERM $p; wait $p; echo $?; if [ -e /dev/i2c-12 ]; then echo left; fi; kill $c",
     0, "0"},
    {"BusNotIdleIsBusy",
     "pcfbus --simulate --sim-fault=sda-low i2c-dev 13 >/tmp/stuck & p=$!; "
     "while [ ! -s /tmp/stuck ]; do usleep 20000; done; /usr/sbin/i2ctransfer -y 13 w1@0x20 0; kill $p; wait $p",
     0, "Error: Sending messages failed: Device or resource busy"},
    // The trace is written out while the node waits for its first request.
    {"TraceThatCannotBeWrittenEndsTheNode",
     "pcfbus --simulate --trace=/dev/full i2c-dev 14; echo $?; if [ -e /dev/i2c-14 ]; then echo left; fi", 0,
     "pcfbus: cannot write the trace file /dev/full: No space left on device\n1"},
    {"SecondNodeOfTheSameNumberIsRefused", "pcfbus --simulate i2c-dev 9", 1,
     "pcfbus: i2c-dev: /dev/i2c-9 already exists: [^\n]+"},
    {"NodeEndsOnSigterm", "", 0, "ready /dev/i2c-9"},
};

// One boot for the whole table: ctest runs each test in a process of its own.
TEST(I2cDevGuest, SimulatedFixture) {
    const Boot boot = BootWith({kSimulated}, kSimulatedCases, nullptr);
    Check(boot, kSimulatedCases, 0);
}

// The expander on the guest's COM1 with inputs 0xF0, through the tty
// backend and then by direct register access: the same cases on each node.
const std::vector<Case> kCom1Cases = {
    {"DetectFindsTheExpander", "/usr/sbin/i2cdetect -y -r 9 0x20 0x27", 0,
     "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
     "00:                                                 \n"
     "10:                                                 \n"
     "20: 20 -- -- -- -- -- -- --                         \n"
     "30:                                                 \n"
     "40:                                                 \n"
     "50:                                                 \n"
     "60:                                                 \n"
     "70:                                                 "},
    {"SendByteThenReceiveTheInputs", "/usr/sbin/i2cset -y 9 0x20 0xaa && /usr/sbin/i2cget -y 9 0x20", 0, "0xa0"},
    {"AbsentExpanderIsRemoteIoError", "/usr/sbin/i2ctransfer -y 9 r1@0x21", 1,
     "Error: Sending messages failed: Remote I/O error"},
    {"Smbus2OnTheSerialPort",
     "/usr/bin/python3 -c 'from smbus2 import SMBus\n"
     "with SMBus(9) as b: b.write_byte(0x20, 0x55); print(hex(b.read_byte(0x20)))'",
     0, "0x50"},
    {"NodeEndsOnSigterm", "", 0, "ready /dev/i2c-9"},
};

TEST(I2cDevGuest, FixtureOnCom1) {
    platform::SimFixture model(platform::Recorded({0xF0, true, 0x20}));
    const Boot boot =
        BootWith({"pcfbus --port=1 i2c-dev 9", "pcfbus --direct --port=1 --keep-lines i2c-dev 9"}, kCom1Cases, &model);
    Check(boot, kCom1Cases, 0);
    Check(boot, kCom1Cases, 1);
    EXPECT_EQ(model.latch(), 0x55) << "the expander's latch: the last write of the direct node";
    EXPECT_TRUE(model.dtr() && model.rts()) << "SIGTERM ends the node with the lines as --keep-lines says: idle";
}

}  // namespace

#endif
