// SPDX-License-Identifier: MIT
// The i2c-dev calls without CUSE: a small stand-in for the kernel's side of
// an unrestricted ioctl (the caller's memory, read and written in the rounds
// the node asks for) drives the node on the simulated fixture with its
// EEPROM at 0x50, the SMBus device at 0x05 and the expander at 0x20, as the
// kernel's i2c-dev structures lay the arguments out for a 64-bit and a
// 32-bit caller.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "app/script_time.h"
#include "lib/smbus.h"
#include "tools/pcfbus/i2c_dev_calls.h"
#include "tools/pcfbus/pcfbus.h"

namespace {

using pcfbus::i2cdev::IoctlCall;
using pcfbus::i2cdev::IoctlReply;

// The caller's memory: blocks at addresses of their own.
class UserMemory {
public:
    uint64_t put(std::vector<uint8_t> bytes) {
        const uint64_t at = next_;
        next_ += 0x1000;
        blocks_[at] = std::move(bytes);
        return at;
    }
    std::vector<uint8_t>& at(uint64_t address) { return blocks_.at(address); }
    // The bytes of a span, which must lie in one block.
    std::vector<uint8_t> read(uint64_t address, size_t length) const {
        const auto it = std::prev(blocks_.upper_bound(address));
        const size_t from = address - it->first;
        if (from + length > it->second.size()) throw std::out_of_range("a span past its block");
        return {it->second.begin() + from, it->second.begin() + from + length};
    }
    void write(uint64_t address, const uint8_t* bytes, size_t length) {
        const auto it = std::prev(blocks_.upper_bound(address));
        std::memcpy(it->second.data() + (address - it->first), bytes, length);
    }

private:
    uint64_t next_ = 0x10000;
    std::map<uint64_t, std::vector<uint8_t>> blocks_;
};

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The kernel's part: the ioctl asked again with the spans of each retry,
// and the out spans filled from the final reply. The ioctl's result, or
// minus its errno.
struct Kernel {
    pcfbus::i2cdev::Node& node;
    UserMemory& memory;
    bool compat32 = false;
    int rounds = 0;

    long ioctl(pcfbus::i2cdev::OpenFile& file, unsigned command, uint64_t arg) {
        std::vector<uint8_t> in;
        size_t outSize = 0;
        std::vector<pcfbus::i2cdev::UserSpan> outs;
        for (rounds = 1; rounds < 10; ++rounds) {
            const IoctlReply reply = node.ioctl(file, {command, arg, compat32, in, outSize});
            if (reply.kind == IoctlReply::Kind::Error) return -reply.result;
            if (reply.kind == IoctlReply::Kind::Done) {
                size_t from = 0;
                for (const auto& span : outs) {
                    const size_t n = std::min(span.length, reply.out.size() - from);
                    memory.write(span.address, reply.out.data() + from, n);
                    from += n;
                }
                EXPECT_EQ(from, reply.out.size()) << "the reply fills its out spans exactly";
                return reply.result;
            }
            in.clear();
            for (const auto& span : reply.inSpans) {
                const auto bytes = memory.read(span.address, span.length);
                in.insert(in.end(), bytes.begin(), bytes.end());
            }
            outs = reply.outSpans;
            outSize = 0;
            for (const auto& span : outs) outSize += span.length;
        }
        ADD_FAILURE() << "the ioctl asked for its arguments again and again";
        return 0;
    }
};

struct Message {
    uint16_t address, flags;
    std::vector<uint8_t> data;  // write: the bytes; read: sized to the count (the first byte set for RECV_LEN)
};

class I2cDevCalls : public ::testing::Test {
protected:
    I2cDevCalls() : bus_(kPcfbusInfo, Options()), node_(bus_, {0x21}) {
        time_ = std::make_unique<app::ScriptTime>(bus_.session().port(), bus_.clock(), nullptr);
        bus_.session().setTime(time_.get());
        bus_.open();
    }
    ~I2cDevCalls() override { bus_.session().setTime(nullptr); }

    static app::Options Options() {
        app::Options o;
        o.backend = app::Backend::Simulate;
        o.simEeprom = 0x50;
        o.simSmbus = 0x05;
        return o;
    }

    // I2C_RDWR with these messages, laid out as the caller's ABI has them;
    // the read messages' buffers are filled in.
    long Rdwr(std::vector<Message>& messages, bool compat32 = false, uint32_t count = 0xFFFFFFFF) {
        const size_t size = compat32 ? 12 : 16, pointer = compat32 ? 4 : 8;
        std::vector<uint64_t> buffers;
        for (const Message& m : messages) buffers.push_back(m.data.empty() ? 0 : memory_.put(m.data));
        std::vector<uint8_t> array(messages.size() * size + 1);
        for (size_t i = 0; i < messages.size(); ++i) {
            Put(array, i * size, messages[i].address);
            Put(array, i * size + 2, messages[i].flags);
            Put(array, i * size + 4, static_cast<uint16_t>(messages[i].data.size()));
            if (compat32) Put(array, i * size + 8, static_cast<uint32_t>(buffers[i]));
            else Put(array, i * size + 8, buffers[i]);
        }
        std::vector<uint8_t> args(compat32 ? 8 : 16);
        const uint64_t arrayAt = memory_.put(array);
        if (compat32) Put(args, 0, static_cast<uint32_t>(arrayAt));
        else Put(args, 0, arrayAt);
        Put(args, pointer, count != 0xFFFFFFFF ? count : static_cast<uint32_t>(messages.size()));
        Kernel kernel{node_, memory_, compat32};
        const long result = kernel.ioctl(file_, I2C_RDWR, memory_.put(args));
        for (size_t i = 0; i < messages.size(); ++i)
            if (buffers[i] != 0) messages[i].data = memory_.at(buffers[i]);
        return result;
    }

    // I2C_SMBUS on the file's address; data is the union's bytes.
    long Smbus(uint8_t readWrite, uint8_t command, uint32_t size, std::vector<uint8_t>* data, bool compat32 = false) {
        const uint64_t dataAt = data != nullptr ? memory_.put(*data) : 0;
        std::vector<uint8_t> args(compat32 ? 12 : 16);
        args[0] = readWrite;
        args[1] = command;
        Put(args, 4, size);
        if (compat32) Put(args, 8, static_cast<uint32_t>(dataAt));
        else Put(args, 8, dataAt);
        Kernel kernel{node_, memory_, compat32};
        const long result = kernel.ioctl(file_, I2C_SMBUS, memory_.put(args));
        if (data != nullptr) *data = memory_.at(dataAt);
        return result;
    }

    long Ioctl(unsigned command, uint64_t arg) {
        Kernel kernel{node_, memory_};
        return kernel.ioctl(file_, command, arg);
    }

    app::BusService bus_;
    std::unique_ptr<app::ScriptTime> time_;
    pcfbus::i2cdev::Node node_;
    pcfbus::i2cdev::OpenFile file_;
    UserMemory memory_;
};

std::vector<uint8_t> Union() { return std::vector<uint8_t>(I2C_SMBUS_BLOCK_MAX + 2); }

TEST_F(I2cDevCalls, RdwrReturnsTheMessageCountAndFillsTheReads) {
    for (const bool compat32 : {false, true}) {
        std::vector<Message> write = {{0x50, 0, {0x08, 0x11, 0x22, 0x33}}};
        EXPECT_EQ(Rdwr(write, compat32), 1) << "compat32 " << compat32;
        // The EEPROM answers again once its write cycle is over: polled for, as a driver does.
        std::vector<Message> poll = {{0x50, 0, {}}};
        for (int i = 0; i < 100 && Rdwr(poll, compat32) < 0; ++i) {
        }
        std::vector<Message> read = {{0x50, 0, {0x08}}, {0x50, I2C_M_RD, std::vector<uint8_t>(3)}};
        EXPECT_EQ(Rdwr(read, compat32), 2) << "compat32 " << compat32;
        EXPECT_EQ(read[1].data, (std::vector<uint8_t>{0x11, 0x22, 0x33})) << "compat32 " << compat32;
    }
}

TEST_F(I2cDevCalls, ErrnoAsTheKernelsInterfaceGivesIt) {
    struct Case {
        const char* name;
        std::vector<Message> messages;
        long result;
    };
    const Case cases[] = {
        {"nobody at the address of a write", {{0x51, 0, {0x00}}}, -EREMOTEIO},
        {"nobody at the address of a read", {{0x51, I2C_M_RD, {0}}}, -EREMOTEIO},
        {"nobody at the second message's address", {{0x50, 0, {0x00}}, {0x51, I2C_M_RD, {0}}}, -EREMOTEIO},
        {"a NAK ignored", {{0x51, I2C_M_IGNORE_NAK, {0x00}}}, 1},
        {"ten-bit address", {{0x50, I2C_M_TEN, {0x00}}}, -EOPNOTSUPP},
        {"no read acknowledge", {{0x50, I2C_M_RD | I2C_M_NO_RD_ACK, {0}}}, -EOPNOTSUPP},
        {"reversed direction bit", {{0x50, I2C_M_REV_DIR_ADDR, {0x00}}}, -EOPNOTSUPP},
        {"a STOP inside", {{0x50, I2C_M_STOP, {0x00}}, {0x50, I2C_M_RD, {0}}}, -EOPNOTSUPP},
        {"a read of no bytes", {{0x50, I2C_M_RD, {}}}, -EOPNOTSUPP},
        {"an address above 0x7f", {{0x80, 0, {0x00}}}, -EINVAL},
        {"no START first", {{0x50, I2C_M_NOSTART, {0x00}}}, -EINVAL},
        {"a receive length on a write", {{0x50, I2C_M_RECV_LEN, std::vector<uint8_t>(33, 1)}}, -EINVAL},
        {"a receive length's buffer too short", {{0x50, I2C_M_RD | I2C_M_RECV_LEN, std::vector<uint8_t>(32, 1)}},
         -EINVAL},
        {"a receive length without its first byte", {{0x50, I2C_M_RD | I2C_M_RECV_LEN, std::vector<uint8_t>(33, 0)}},
         -EINVAL},
        {"a message of 8193 bytes", {{0x50, 0, std::vector<uint8_t>(8193)}}, -EINVAL},
    };
    for (const Case& c : cases) {
        std::vector<Message> messages = c.messages;
        EXPECT_EQ(Rdwr(messages), c.result) << c.name;
    }
    std::vector<Message> none;
    EXPECT_EQ(Rdwr(none), -EINVAL) << "no messages";
    std::vector<Message> many(43, {0x50, 0, {0x00}});
    EXPECT_EQ(Rdwr(many), -EINVAL) << "43 messages";
    many.resize(42);
    EXPECT_EQ(Rdwr(many), 42) << "42 messages";
}

TEST_F(I2cDevCalls, ReceiveLengthReadsTheCountTheChipSends) {
    // The EEPROM holds a block: its count 3, then the bytes.
    std::vector<Message> write = {{0x50, 0, {0x40, 3, 0x0a, 0x0b, 0x0c}}};
    ASSERT_EQ(Rdwr(write), 1);
    std::vector<Message> poll = {{0x50, 0, {}}};
    for (int i = 0; i < 100 && Rdwr(poll) < 0; ++i) {
    }
    std::vector<uint8_t> buffer(40, 0xEE);
    buffer[0] = 1;
    std::vector<Message> read = {{0x50, 0, {0x40}}, {0x50, I2C_M_RD | I2C_M_RECV_LEN, buffer}};
    ASSERT_EQ(Rdwr(read), 2);
    std::vector<uint8_t> want = buffer;
    want[0] = 3;
    want[1] = 0x0a;
    want[2] = 0x0b;
    want[3] = 0x0c;
    EXPECT_EQ(read[1].data, want) << "the count, the block, and the rest of the buffer as it was";

    file_.address = 0x50;
    std::vector<uint8_t> data = Union();
    ASSERT_EQ(Smbus(I2C_SMBUS_READ, 0x40, I2C_SMBUS_BLOCK_DATA, &data), 0);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4), (std::vector<uint8_t>{3, 0x0a, 0x0b, 0x0c}));
}

TEST_F(I2cDevCalls, SlaveAddressesAndFlags) {
    struct Case {
        const char* name;
        unsigned command;
        uint64_t arg;
        long result;
        uint16_t address;  // the file's address after it
    };
    const Case cases[] = {
        {"I2C_SLAVE", I2C_SLAVE, 0x50, 0, 0x50},
        {"I2C_SLAVE above 0x7f", I2C_SLAVE, 0x80, -EINVAL, 0x50},
        {"I2C_SLAVE on an owned address", I2C_SLAVE, 0x21, -EBUSY, 0x50},
        {"I2C_SLAVE_FORCE on an owned address", I2C_SLAVE_FORCE, 0x21, 0, 0x21},
        {"I2C_SLAVE_FORCE above 0x7f", I2C_SLAVE_FORCE, 0x400, -EINVAL, 0x21},
        {"I2C_TENBIT on", I2C_TENBIT, 1, -EOPNOTSUPP, 0x21},
        {"I2C_TENBIT off", I2C_TENBIT, 0, 0, 0x21},
        {"I2C_TIMEOUT", I2C_TIMEOUT, 100, 0, 0x21},
        {"I2C_TIMEOUT too long", I2C_TIMEOUT, 0x80000000, -EINVAL, 0x21},
        {"I2C_RETRIES", I2C_RETRIES, 3, 0, 0x21},
        {"an ioctl of another driver", 0x5401, 0, -ENOTTY, 0x21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ioctl(c.command, c.arg), c.result) << c.name;
        EXPECT_EQ(file_.address, c.address) << c.name;
    }
    EXPECT_EQ(Ioctl(I2C_PEC, 1), 0);
    EXPECT_TRUE(file_.pec);
    EXPECT_EQ(Ioctl(I2C_PEC, 0), 0);
    EXPECT_FALSE(file_.pec);
}

TEST_F(I2cDevCalls, FuncsInTheCallersLong) {
    const uint64_t want = I2C_FUNC_I2C | I2C_FUNC_NOSTART | I2C_FUNC_SMBUS_EMUL_ALL;
    for (const bool compat32 : {false, true}) {
        const uint64_t at = memory_.put(std::vector<uint8_t>(8, 0xEE));
        Kernel kernel{node_, memory_, compat32};
        EXPECT_EQ(kernel.ioctl(file_, I2C_FUNCS, at), 0);
        uint64_t got = 0;
        std::memcpy(&got, memory_.at(at).data(), 8);
        const uint64_t expected = compat32 ? (want & 0xFFFFFFFF) | 0xEEEEEEEE00000000 : want;
        EXPECT_EQ(got, expected) << "compat32 " << compat32;
    }
    EXPECT_EQ(want & (I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING | I2C_FUNC_SLAVE), 0u) << "not offered";
}

TEST_F(I2cDevCalls, SmbusTransactionsOnTheFilesAddress) {
    EXPECT_EQ(Ioctl(I2C_SLAVE, 0x50), 0);
    std::vector<uint8_t> data = Union();
    data[0] = 0x77;
    ASSERT_EQ(Smbus(I2C_SMBUS_WRITE, 0x12, I2C_SMBUS_BYTE_DATA, &data), 0);
    for (int i = 0; i < 100 && Smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr) < 0; ++i) {
    }
    for (const bool compat32 : {false, true}) {
        data = Union();
        EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0x12, I2C_SMBUS_BYTE_DATA, &data, compat32), 0);
        EXPECT_EQ(data[0], 0x77) << "compat32 " << compat32;
        EXPECT_EQ(data[1], 0) << "one byte written back";
        data = Union();
        EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0x12, I2C_SMBUS_I2C_BLOCK_BROKEN, &data, compat32), 0);
        EXPECT_EQ(data[0], 32) << "the old I2C block read takes the longest block";
        EXPECT_EQ(data[1], 0x77);
    }
    data = Union();
    data[0] = 33;
    EXPECT_EQ(Smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_BLOCK_DATA, &data), -EINVAL) << "a block of 33";
    EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, nullptr), -EINVAL) << "no data";
    EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0, 9, &data), -EINVAL) << "no such size";
    EXPECT_EQ(Smbus(2, 0, I2C_SMBUS_BYTE_DATA, &data), -EINVAL) << "neither read nor write";
    EXPECT_EQ(Ioctl(I2C_SLAVE, 0x51), 0);
    EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data), -EREMOTEIO) << "nobody at the address";
}

TEST_F(I2cDevCalls, ReadAndWriteOnTheFilesAddress) {
    file_.address = 0x50;
    EXPECT_EQ(node_.write(file_, std::vector<uint8_t>{0x30, 0x99}), 2);
    for (int i = 0; i < 100 && node_.write(file_, std::vector<uint8_t>{0x30}) < 0; ++i) {
    }
    const auto got = node_.read(file_, 1);
    EXPECT_EQ(got.errnum, 0);
    EXPECT_EQ(got.data, std::vector<uint8_t>{0x99});
    EXPECT_EQ(node_.read(file_, 9000).data.size(), 8192u) << "at most 8192 bytes, as the kernel reads";
    file_.address = 0x51;
    EXPECT_EQ(node_.read(file_, 1).errnum, EREMOTEIO);
    EXPECT_EQ(node_.write(file_, std::vector<uint8_t>{0}), -EREMOTEIO);
}


// A CTS that lags the lines makes the bus look busy before every START
// until --settle waits it out: the node refuses with EBUSY, then serves.
TEST(I2cDevLaggingCts, BusyUntilSettled) {
    for (const unsigned settleUs : {0u, 60u}) {
        app::Options o;
        o.backend = app::Backend::Simulate;
        o.simCtsDelayUs = 50;
        o.settleUs = settleUs;
        app::BusService bus(kPcfbusInfo, o);
        app::ScriptTime time(bus.session().port(), bus.clock(), nullptr);
        bus.session().setTime(&time);
        bus.open();
        pcfbus::i2cdev::Node node(bus, {});
        const auto got = node.read({0x20, false}, 1);
        EXPECT_EQ(got.errnum, settleUs == 0 ? EBUSY : 0) << "settle " << settleUs;
        bus.session().setTime(nullptr);
    }
}


// The file's PEC flag reaches the SMBus transaction: the EEPROM stores
// what it is sent, so a write's PEC byte lands after the data byte, and a
// read with PEC takes the byte after the data as the chip's PEC.
TEST_F(I2cDevCalls, PecOfTheFileGoesOnTheBus) {
    file_.address = 0x50;
    EXPECT_EQ(Ioctl(I2C_PEC, 1), 0);
    std::vector<uint8_t> data = Union();
    data[0] = 0x12;
    ASSERT_EQ(Smbus(I2C_SMBUS_WRITE, 0x60, I2C_SMBUS_BYTE_DATA, &data), 0);
    auto settle = [&] {
        for (int i = 0; i < 100 && Smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr) < 0; ++i) {
        }
    };
    settle();
    const uint8_t writePec = smbus::Crc8(std::vector<uint8_t>{0xA0, 0x60, 0x12});
    EXPECT_EQ(Ioctl(I2C_PEC, 0), 0);
    data = Union();
    ASSERT_EQ(Smbus(I2C_SMBUS_READ, 0x61, I2C_SMBUS_BYTE_DATA, &data), 0);
    EXPECT_EQ(data[0], writePec) << "the write's PEC, stored after its data byte";

    EXPECT_EQ(Ioctl(I2C_PEC, 1), 0);
    EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0x60, I2C_SMBUS_BYTE_DATA, &data), -EBADMSG) << "a read's PEC does not match";
    // The PEC a read of 0x60 wants, stored after 0x12 without PEC: the read then checks.
    const uint8_t readPec = smbus::Crc8(std::vector<uint8_t>{0xA0, 0x60, 0xA1, 0x12});
    EXPECT_EQ(Ioctl(I2C_PEC, 0), 0);
    std::vector<Message> store = {{0x50, 0, {0x61, readPec}}};
    ASSERT_EQ(Rdwr(store), 1);
    settle();
    EXPECT_EQ(Ioctl(I2C_PEC, 1), 0);
    data = Union();
    EXPECT_EQ(Smbus(I2C_SMBUS_READ, 0x60, I2C_SMBUS_BYTE_DATA, &data), 0);
    EXPECT_EQ(data[0], 0x12);
}

// The SMBus device at 0x05 with the file's PEC off, then on (where the
// device checks what it is written and sends its PEC after what it is
// read): block register 0xc1 holds c1..c4, word register 0x81 0x817e, the
// memory at 0x40 holds 0x40. The union comes back as the kernel's i2c-dev
// leaves it: a block read's in a zeroed union (the rest 0), a word's two
// bytes alone, a block process call's block over what the caller wrote.
TEST_F(I2cDevCalls, SmbusDeviceBlocksAndCallsWithAndWithoutPec) {
    struct Step {
        const char* name;
        uint8_t readWrite, command;
        uint32_t size;
        std::vector<uint8_t> in;   // the union's first bytes; the rest 0xee
        long result;
        std::vector<uint8_t> out;  // the union's first bytes after the call
        uint8_t rest;              // and each byte after those
    };
    const uint8_t kR = I2C_SMBUS_READ, kW = I2C_SMBUS_WRITE;
    const Step steps[] = {
        {"block read", kR, 0xC1, I2C_SMBUS_BLOCK_DATA, {}, 0, {4, 0xC1, 0xC2, 0xC3, 0xC4}, 0},
        {"word read", kR, 0x81, I2C_SMBUS_WORD_DATA, {}, 0, {0x7E, 0x81}, 0xEE},
        {"block write", kW, 0xC4, I2C_SMBUS_BLOCK_DATA, {2, 0x11, 0x22}, 0, {2, 0x11, 0x22}, 0xEE},
        {"block read of the block written", kR, 0xC4, I2C_SMBUS_BLOCK_DATA, {}, 0, {2, 0x11, 0x22}, 0},
        {"process call", kW, 0x82, I2C_SMBUS_PROC_CALL, {0x34, 0x12}, 0, {0x34, 0x12}, 0xEE},
        {"word read of the process call's word", kR, 0x82, I2C_SMBUS_WORD_DATA, {}, 0, {0x34, 0x12}, 0xEE},
        {"block process call", kW, 0xC3, I2C_SMBUS_BLOCK_PROC_CALL, {3, 9, 8, 7}, 0, {3, 9, 8, 7}, 0xEE},
        {"block count 64", kR, 0x40, I2C_SMBUS_BLOCK_DATA, {}, -EPROTO, {}, 0xEE},
        {"a count 0 stored in the memory", kW, 0x50, I2C_SMBUS_BYTE_DATA, {0}, 0, {0}, 0xEE},
        {"block count 0", kR, 0x50, I2C_SMBUS_BLOCK_DATA, {}, -EPROTO, {}, 0xEE},
    };
    file_.address = 0x05;
    for (const int pec : {0, 1}) {
        ASSERT_EQ(Ioctl(I2C_PEC, pec), 0);
        for (const Step& s : steps) {
            std::vector<uint8_t> data(I2C_SMBUS_BLOCK_MAX + 2, 0xEE);
            std::copy(s.in.begin(), s.in.end(), data.begin());
            EXPECT_EQ(Smbus(s.readWrite, s.command, s.size, &data), s.result) << s.name << ", PEC " << pec;
            std::vector<uint8_t> want(data.size(), s.rest);
            std::copy(s.out.begin(), s.out.end(), want.begin());
            if (s.result != 0) std::copy(s.in.begin(), s.in.end(), want.begin());
            EXPECT_EQ(data, want) << s.name << ", PEC " << pec;
        }
    }
    // The call's reply is the device's: a word written to a block register
    // is cut short and not taken, and the read answers the block's count
    // and first byte.
    ASSERT_EQ(Ioctl(I2C_PEC, 0), 0);
    std::vector<uint8_t> data = {0x05, 0x11};
    EXPECT_EQ(Smbus(I2C_SMBUS_WRITE, 0xC7, I2C_SMBUS_PROC_CALL, &data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{0x04, 0xC7}));
}

}  // namespace
