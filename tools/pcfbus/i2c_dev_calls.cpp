// SPDX-License-Identifier: MIT
// The i2c-dev calls: each ioctl's argument taken from the caller's memory in
// as many rounds as it needs (the argument block, then what it points to),
// checked as the kernel checks it, and run as one bus call.
#include "tools/pcfbus/i2c_dev_calls.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>

#include "lib/smbus.h"

namespace pcfbus::i2cdev {

namespace {

// The argument blocks as a 64-bit caller and a 32-bit one lay them out:
// struct i2c_smbus_ioctl_data, struct i2c_rdwr_ioctl_data, struct i2c_msg, unsigned long.
struct Layout {
    size_t pointer, smbusArgs, rdwrArgs, message, funcs;
};
constexpr Layout kNative{8, 16, 16, 16, 8};
constexpr Layout kCompat{4, 12, 8, 12, 4};
// The offsets that are the same in both.
constexpr size_t kSmbusSize = 4, kSmbusData = 8, kMessageBuf = 8;

// The message flags served; the rest of what the kernel knows is refused as
// I2C_FUNCS does not offer it (ten-bit addresses, protocol mangling).
constexpr uint16_t kServedFlags = I2C_M_RD | I2C_M_RECV_LEN | I2C_M_IGNORE_NAK | I2C_M_NOSTART;
// Set by the kernel for its own buffers; a caller's is of no meaning.
constexpr uint16_t kIgnoredFlags = I2C_M_DMA_SAFE;

// Little-endian fields of the caller's bytes, as this machine lays them out.
class Fields {
public:
    Fields(std::span<const uint8_t> bytes, const Layout& layout) : bytes_(bytes), layout_(layout) {}
    template <typename T>
    T get(size_t at) const {
        T v{};
        std::memcpy(&v, bytes_.data() + at, sizeof v);
        return v;
    }
    uint64_t pointer(size_t at) const {
        return layout_.pointer == 8 ? get<uint64_t>(at) : get<uint32_t>(at);
    }
    std::span<const uint8_t> at(size_t from, size_t length) const { return bytes_.subspan(from, length); }
    size_t size() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    const Layout& layout_;
};

size_t Total(const std::vector<UserSpan>& spans) {
    size_t total = 0;
    for (const UserSpan& s : spans) total += s.length;
    return total;
}

IoctlReply Error(int errnum) {
    IoctlReply r;
    r.result = errnum;
    return r;
}
IoctlReply Done(int result, std::vector<uint8_t> out = {}) {
    IoctlReply r;
    r.kind = IoctlReply::Kind::Done;
    r.result = result;
    r.out = std::move(out);
    return r;
}

// The call has all it needs once the last round gave exactly these spans;
// otherwise the caller is asked for them (again).
bool Has(const IoctlCall& call, const std::vector<UserSpan>& in, const std::vector<UserSpan>& out, IoctlReply& retry) {
    if (call.in.size() == Total(in) && call.outSize == Total(out)) return true;
    retry = {};
    retry.kind = IoctlReply::Kind::Retry;
    retry.inSpans = in;
    retry.outSpans = out;
    return false;
}

int ErrnoOfResult(const TransferResult& result) { return result.ok() ? 0 : ErrnoOf(result.fault); }

}  // namespace

Node::Node(app::BusService& bus, std::vector<uint8_t> owned) : bus_(bus), owned_(std::move(owned)) {}

uint64_t Node::Functionality() { return I2C_FUNC_I2C | I2C_FUNC_NOSTART | I2C_FUNC_SMBUS_EMUL_ALL; }

int Node::run(const std::function<int()>& op) {
    // A failed port serves nobody: the node is on its way out.
    if (failure_) return EIO;
    int errnum = 0;
    try {
        bus_.call([&] { errnum = op(); });
    } catch (const BusError& e) {
        return e.errnum();
    } catch (...) {
        failure_ = std::current_exception();
        return EIO;
    }
    return errnum;
}

IoctlReply Node::ioctl(OpenFile& file, const IoctlCall& call) {
    switch (call.command) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            if (call.arg > 0x7F) return Error(EINVAL);
            if (call.command == I2C_SLAVE && std::ranges::find(owned_, call.arg) != owned_.end()) return Error(EBUSY);
            file.address = static_cast<uint16_t>(call.arg);
            return Done(0);
        case I2C_TENBIT:
            // Ten-bit addresses are not offered (I2C_FUNCS); turning them off is what there is.
            return call.arg != 0 ? Error(EOPNOTSUPP) : Done(0);
        case I2C_PEC:
            file.pec = call.arg != 0;
            return Done(0);
        case I2C_TIMEOUT:
            // Taken as the kernel takes it; a bit-banged bus with one master
            // has no arbitration to lose and no clock stretching to wait out.
            return call.arg > INT_MAX ? Error(EINVAL) : Done(0);
        case I2C_RETRIES: return Done(0);
        case I2C_FUNCS: {
            const Layout& layout = call.compat32 ? kCompat : kNative;
            IoctlReply retry;
            if (!Has(call, {}, {{call.arg, layout.funcs}}, retry)) return retry;
            const uint64_t funcs = Functionality();
            std::vector<uint8_t> out(layout.funcs);
            std::memcpy(out.data(), &funcs, layout.funcs);
            return Done(0, std::move(out));
        }
        case I2C_RDWR: return rdwr(call);
        case I2C_SMBUS: return smbus(file, call);
        default: return Error(ENOTTY);
    }
}

IoctlReply Node::rdwr(const IoctlCall& call) {
    const Layout& layout = call.compat32 ? kCompat : kNative;
    const Fields in(call.in, layout);
    std::vector<UserSpan> want = {{call.arg, layout.rdwrArgs}};
    IoctlReply retry;
    if (in.size() < layout.rdwrArgs) {
        Has(call, want, {}, retry);
        return retry;
    }
    const uint64_t messagesAt = in.pointer(0);
    const uint32_t count = in.get<uint32_t>(layout.pointer);
    if (messagesAt == 0 || count == 0 || count > kMaxMessages) return Error(EINVAL);
    want.push_back({messagesAt, count * layout.message});
    const size_t headers = Total(want);
    if (in.size() < headers) {
        Has(call, want, {}, retry);
        return retry;
    }

    struct Message {
        uint16_t address, flags, length;
        uint64_t buf;
    };
    std::vector<Message> messages;
    std::vector<UserSpan> outs;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = layout.rdwrArgs + i * layout.message;
        const Message m{in.get<uint16_t>(at), static_cast<uint16_t>(in.get<uint16_t>(at + 2) & ~kIgnoredFlags),
                        in.get<uint16_t>(at + 4), in.pointer(at + kMessageBuf)};
        if (m.length > kMaxMessageLength) return Error(EINVAL);
        if ((m.flags & I2C_M_RECV_LEN) != 0 && ((m.flags & I2C_M_RD) == 0 || m.length < 1)) return Error(EINVAL);
        if ((m.flags & ~kServedFlags) != 0) return Error(EOPNOTSUPP);
        // A read of no bytes cannot end on this bus: refused as by the kernel's adapters that cannot make one.
        if ((m.flags & I2C_M_RD) != 0 && m.length == 0) return Error(EOPNOTSUPP);
        if (m.address > 0x7F) return Error(EINVAL);
        // What is written, and a receive-length read's first byte (how many bytes follow the block), comes from the caller.
        if (((m.flags & I2C_M_RD) == 0 || (m.flags & I2C_M_RECV_LEN) != 0) && m.length > 0)
            want.push_back({m.buf, m.length});
        if ((m.flags & I2C_M_RD) != 0) outs.push_back({m.buf, m.length});
        messages.push_back(m);
    }
    if (!Has(call, want, outs, retry)) return retry;

    std::vector<BusMessage> bus;
    size_t next = headers;
    for (const Message& m : messages) {
        BusMessage b;
        b.read = (m.flags & I2C_M_RD) != 0;
        b.address = static_cast<uint8_t>(m.address);
        b.ignoreNak = (m.flags & I2C_M_IGNORE_NAK) != 0;
        b.noStart = (m.flags & I2C_M_NOSTART) != 0;
        b.recvLen = (m.flags & I2C_M_RECV_LEN) != 0;
        if (!b.read || b.recvLen) {
            const auto bytes = in.at(next, m.length);
            next += m.length;
            if (b.recvLen) {
                // As the kernel has it: the first byte counts the count byte and
                // a PEC byte after the block, and the buffer takes the longest block.
                const uint8_t head = bytes[0];
                if (head < 1 || head > 2 || m.length < head + kMaxBlockLength) return Error(EINVAL);
                b.data.assign(head, 0);
            } else {
                b.data.assign(bytes.begin(), bytes.end());
            }
        } else {
            b.data.assign(m.length, 0);
        }
        bus.push_back(std::move(b));
    }
    const int errnum = run([&] { return ErrnoOfResult(bus_.transfer(bus)); });
    if (errnum != 0) return Error(errnum);

    // Each read's buffer back whole: a receive-length read's tail as the caller left it.
    std::vector<uint8_t> out;
    next = headers;
    for (size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        const BusMessage& b = bus[i];
        if (!b.read) {
            next += m.length;
            continue;
        }
        if (b.recvLen) {
            std::vector<uint8_t> whole(call.in.begin() + next, call.in.begin() + next + m.length);
            next += m.length;
            std::copy_n(b.data.begin(), std::min(b.data.size(), whole.size()), whole.begin());
            out.insert(out.end(), whole.begin(), whole.end());
        } else {
            out.insert(out.end(), b.data.begin(), b.data.end());
        }
    }
    return Done(static_cast<int>(count), std::move(out));
}

IoctlReply Node::smbus(const OpenFile& file, const IoctlCall& call) {
    const Layout& layout = call.compat32 ? kCompat : kNative;
    const Fields in(call.in, layout);
    std::vector<UserSpan> want = {{call.arg, layout.smbusArgs}};
    IoctlReply retry;
    if (in.size() < layout.smbusArgs) {
        Has(call, want, {}, retry);
        return retry;
    }
    const uint8_t readWrite = in.get<uint8_t>(0);
    const uint32_t size = in.get<uint32_t>(kSmbusSize);
    const uint64_t dataAt = in.pointer(kSmbusData);
    if (size > I2C_SMBUS_I2C_BLOCK_DATA) return Error(EINVAL);
    if (readWrite != I2C_SMBUS_READ && readWrite != I2C_SMBUS_WRITE) return Error(EINVAL);

    smbus::Request r;
    r.address = static_cast<uint8_t>(file.address);
    r.read = readWrite == I2C_SMBUS_READ;
    r.command = in.get<uint8_t>(1);
    r.size = static_cast<smbus::Size>(size);
    r.pec = file.pec;
    const bool noData = r.size == smbus::Size::Quick || (r.size == smbus::Size::Byte && !r.read);
    size_t dataSize = 0;
    std::vector<UserSpan> outs;
    if (!noData) {
        if (dataAt == 0) return Error(EINVAL);
        dataSize = size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA      ? sizeof(uint8_t)
                   : size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL ? sizeof(uint16_t)
                                                                                  : r.block.size();
        const bool calls = size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL;
        if (calls || size == I2C_SMBUS_I2C_BLOCK_DATA || !r.read) want.push_back({dataAt, dataSize});
        if (calls || r.read) outs.push_back({dataAt, dataSize});
    }
    if (!Has(call, want, outs, retry)) return retry;

    if (want.size() > 1) {
        const auto data = in.at(layout.smbusArgs, dataSize);
        if (dataSize == 1) r.byte = data[0];
        else if (dataSize == 2) r.word = static_cast<uint16_t>(data[0] | data[1] << 8);
        else std::copy(data.begin(), data.end(), r.block.begin());
    }
    // The old I2C block read takes the longest block, as the kernel has it.
    if (r.size == smbus::Size::I2cBlockBroken && r.read) r.block[0] = I2C_SMBUS_BLOCK_MAX;
    const int errnum = run([&] {
        bus_.smbus(r);
        return 0;
    });
    if (errnum != 0) return Error(errnum);
    if (outs.empty()) return Done(0);
    if (dataSize == 1) return Done(0, {r.byte});
    if (dataSize == 2) return Done(0, {static_cast<uint8_t>(r.word & 0xFF), static_cast<uint8_t>(r.word >> 8)});
    return Done(0, std::vector<uint8_t>(r.block.begin(), r.block.end()));
}

Node::ReadResult Node::read(const OpenFile& file, size_t count) {
    count = std::min(count, kMaxMessageLength);
    if (count == 0) return {EOPNOTSUPP, {}};
    std::vector<BusMessage> m = {{.read = true, .address = static_cast<uint8_t>(file.address), .data = std::vector<uint8_t>(count)}};
    const int errnum = run([&] { return ErrnoOfResult(bus_.transfer(m)); });
    if (errnum != 0) return {errnum, {}};
    return {0, std::move(m[0].data)};
}

long Node::write(const OpenFile& file, std::span<const uint8_t> data) {
    data = data.first(std::min(data.size(), kMaxMessageLength));
    std::vector<BusMessage> m = {
        {.read = false, .address = static_cast<uint8_t>(file.address), .data = {data.begin(), data.end()}}};
    const int errnum = run([&] { return ErrnoOfResult(bus_.transfer(m)); });
    if (errnum != 0) return -errnum;
    return static_cast<long>(data.size());
}

}  // namespace pcfbus::i2cdev
