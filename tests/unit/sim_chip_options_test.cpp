// SPDX-License-Identifier: MIT
// The chips the options put on the simulated bus, and the EEPROM's image
// file: read at the start, written back whole at the end only when asked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/port_stack.h"
#include "lib/port.h"
#include "lib/transfer.h"
#include "base/program_end.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
const app::ToolInfo kScripted{"pcfbus", "", true, true};

std::string Scratch(const std::string& name) {
    const std::string path = testing::TempDir() + "sim_chip_options_" + name;
    ::unlink(path.c_str());
    return path;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

app::PortStack Stack(const std::vector<std::string>& args) {
    const app::ParseResult parsed = app::ParseOptions(kScripted, args);
    if (!parsed.options) throw std::invalid_argument(parsed.error);
    return app::BuildPortStack(*parsed.options);
}

// The transfer on the stack's port, from the idle bus.
TransferResult On(app::PortStack& stack, std::vector<BusMessage>& messages) {
    platform::ScriptedSession session(stack.port(), stack.clock());
    UsePort(1);
    BusIdle();
    return Transfer(messages);
}

TEST(SimChipOptions, TheChipsAnswerWhereTheOptionsPutThem) {
    app::PortStack stack = Stack({"--simulate", "--sim-eeprom=0x57", "--sim-lm75=0x4F", "--sim-temperature=-25.5"});
    std::vector<BusMessage> messages{{false, 0x57, {0x00}}, {true, 0x57, Bytes(2)}, {true, 0x4F, Bytes(2)},
                                     {false, 0x20, {0x12}}};
    const TransferResult r = On(stack, messages);
    EXPECT_TRUE(r.ok()) << "message " << r.stoppedAt.message;
    EXPECT_EQ(messages[1].data, (Bytes{0xFF, 0xFF})) << "an EEPROM without an image is erased";
    EXPECT_EQ(messages[2].data, (Bytes{0xE6, 0x80}));
    EXPECT_EQ(stack.fixture()->latch(), 0x12) << "the expander is still there";
    EXPECT_EQ(stack.fixture()->status().back(), "PCF8574 @0x20  P7..P0 [ ][ ][ ][#][ ][ ][#][ ] = 0x12 (18)")
        << "the panel shows the expander only";
    EXPECT_EQ(Stack({"--simulate", "--sim-absent", "--sim-lm75=0x48"}).fixture()->status().back(), "PCF8574 absent")
        << "someone else answers on the bus";
}

TEST(SimChipOptions, TheImageIsReadAndWrittenBackOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool exists;
        bool save;
        Bytes fileAfter;  // empty: no file
    };
    Bytes saved(256, 0xFF);
    saved[0] = 1, saved[1] = 2, saved[2] = 0xA5;
    const Case cases[] = {
        {"read only", true, false, {1, 2, 3}},
        {"saved", true, true, saved},
        {"a missing file, saved: starts erased and is created", false, true, [] {
             Bytes b(256, 0xFF);
             b[2] = 0xA5;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch("image.bin");
        if (c.exists) WriteFile(path, {1, 2, 3});
        std::vector<std::string> args{"--simulate", "--sim-eeprom=0x50", "--sim-eeprom-file=" + path};
        if (c.save) args.push_back("--sim-eeprom-save");
        app::PortStack stack = Stack(args);
        std::vector<BusMessage> messages{{false, 0x50, {0x02, 0xA5}}};
        ASSERT_TRUE(On(stack, messages).ok());
        EXPECT_EQ(stack.eeprom()->contents()[1], c.exists ? 2 : 0xFF) << "the image, then erased bytes";
        EXPECT_EQ(stack.eeprom()->contents()[3], 0xFF);
        stack.finish();
        EXPECT_EQ(ReadFile(path), c.fileAfter);
        ::unlink(path.c_str());
    }
}

TEST(SimChipOptions, AnImageThatCannotBeHadNamesTheFileAndWhy) {
    const std::string big = Scratch("big.bin"), missing = Scratch("missing.bin"), dir = testing::TempDir();
    WriteFile(big, Bytes(300));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--sim-eeprom-file=" + big}, "simulated EEPROM: " + big + ": 300 bytes, but a 24C02 holds 256"},
        {{"--sim-eeprom-file=" + missing},
         "simulated EEPROM: " + missing + ": No such file or directory (--sim-eeprom-save creates it)"},
        {{"--sim-eeprom-file=" + dir}, "simulated EEPROM: " + dir + ": Is a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--simulate", "--sim-eeprom=0x50"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        try {
            Stack(args);
            ADD_FAILURE() << c.error << ": built";
        } catch (const platform::PortFailure& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    ::unlink(big.c_str());
}

TEST(SimChipOptions, AWriteBackThatFailsIsReportedOneThatWorksKeepsThePermissions) {
    // A file whose directory goes away before the end cannot be replaced.
    const std::string dir = Scratch("gone");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string path = dir + "/image.bin";
    app::PortStack stack = Stack({"--simulate", "--sim-eeprom=0x50", "--sim-eeprom-file=" + path, "--sim-eeprom-save"});
    ASSERT_EQ(::rmdir(dir.c_str()), 0);
    try {
        stack.finish();
        ADD_FAILURE() << "written";
    } catch (const platform::PortFailure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("simulated EEPROM: " + path + ": cannot create ", 0), 0u) << e.what();
    }

    // The permissions of an image written back are its own.
    const std::string kept = Scratch("mode.bin");
    WriteFile(kept, {7});
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    app::PortStack again = Stack({"--simulate", "--sim-eeprom=0x50", "--sim-eeprom-file=" + kept, "--sim-eeprom-save"});
    again.finish();
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(kept).size(), 256u);
    ::unlink(kept.c_str());
}

}  // namespace
