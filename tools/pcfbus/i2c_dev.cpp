// SPDX-License-Identifier: MIT
// The i2c-dev node through libfuse's CUSE low-level API: one thread, one
// request at a time, the wait for the next request cut short by the
// signals that end the tool.
#include "tools/pcfbus/i2c_dev.h"

#define FUSE_USE_VERSION 31
#include <cuse_lowlevel.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

#include "app/options.h"
#include "lib/script.h"
#include "tools/pcfbus/i2c_dev_calls.h"

namespace pcfbus {

namespace {

constexpr const char* kCuse = "/dev/cuse";

struct Daemon {
    Daemon(app::BusService& bus, const std::vector<uint8_t>& owned) : node(bus, owned) {}
    i2cdev::Node node;
    bool initDone = false;
    // The open files by their handle; those still open when the node ends go with it.
    std::map<uint64_t, std::unique_ptr<i2cdev::OpenFile>> files;
};

Daemon& Of(fuse_req_t req) { return *static_cast<Daemon*>(fuse_req_userdata(req)); }
i2cdev::OpenFile& FileOf(fuse_req_t req, const fuse_file_info* fi) { return *Of(req).files.at(fi->fh); }

void InitDone(void* userdata) { static_cast<Daemon*>(userdata)->initDone = true; }

void Open(fuse_req_t req, fuse_file_info* fi) {
    auto& files = Of(req).files;
    fi->fh = files.empty() ? 1 : files.rbegin()->first + 1;
    files[fi->fh] = std::make_unique<i2cdev::OpenFile>();
    fuse_reply_open(req, fi);
}

void Release(fuse_req_t req, fuse_file_info* fi) {
    Of(req).files.erase(fi->fh);
    fuse_reply_err(req, 0);
}

void Read(fuse_req_t req, size_t size, off_t, fuse_file_info* fi) {
    const i2cdev::Node::ReadResult r = Of(req).node.read(FileOf(req, fi), size);
    if (r.errnum != 0) fuse_reply_err(req, r.errnum);
    else fuse_reply_buf(req, reinterpret_cast<const char*>(r.data.data()), r.data.size());
}

void Write(fuse_req_t req, const char* buf, size_t size, off_t, fuse_file_info* fi) {
    const long n = Of(req).node.write(FileOf(req, fi), {reinterpret_cast<const uint8_t*>(buf), size});
    if (n < 0) fuse_reply_err(req, static_cast<int>(-n));
    else fuse_reply_write(req, static_cast<size_t>(n));
}

std::vector<iovec> Iovecs(const std::vector<i2cdev::UserSpan>& spans) {
    std::vector<iovec> v;
    for (const i2cdev::UserSpan& s : spans)
        v.push_back({reinterpret_cast<void*>(static_cast<uintptr_t>(s.address)), s.length});
    return v;
}

void Ioctl(fuse_req_t req, int cmd, void* arg, fuse_file_info* fi, unsigned flags, const void* in, size_t inSize,
           size_t outSize) {
    const i2cdev::IoctlCall call{.command = static_cast<unsigned>(cmd),
                                 .arg = reinterpret_cast<uintptr_t>(arg),
                                 .compat32 = (flags & FUSE_IOCTL_COMPAT) != 0,
                                 .in = {static_cast<const uint8_t*>(in), inSize},
                                 .outSize = outSize};
    const i2cdev::IoctlReply reply = Of(req).node.ioctl(FileOf(req, fi), call);
    switch (reply.kind) {
        case i2cdev::IoctlReply::Kind::Error: fuse_reply_err(req, reply.result); break;
        case i2cdev::IoctlReply::Kind::Retry: {
            const std::vector<iovec> ins = Iovecs(reply.inSpans), outs = Iovecs(reply.outSpans);
            fuse_reply_ioctl_retry(req, ins.data(), ins.size(), outs.data(), outs.size());
            break;
        }
        case i2cdev::IoctlReply::Kind::Done:
            fuse_reply_ioctl(req, reply.result, reply.out.data(), reply.out.size());
            break;
    }
}

struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

struct SessionEnd {
    void operator()(fuse_session* se) const { fuse_session_destroy(se); }
};

// The session's receive buffer, which it allocates with malloc at the first request.
struct Buffer {
    fuse_buf buf{};
    ~Buffer() { std::free(buf.mem); }
};

}  // namespace

std::optional<I2cDevArgs> ParseI2cDev(const std::vector<std::string>& words, std::string& error) {
    I2cDevArgs args;
    const auto bus = words.size() > 1 ? app::ParseNumber(words[1], 0, kMaxI2cBus) : std::nullopt;
    if (!bus) {
        error = "i2c-dev takes the bus number N of /dev/i2c-N, 0.." + std::to_string(kMaxI2cBus) +
                (words.size() > 1 ? ", not '" + app::Printable(words[1]) + "'" : "");
        return std::nullopt;
    }
    args.bus = *bus;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::string option = "--owned=";
        if (word.rfind(option, 0) != 0) {
            error = "i2c-dev runs alone and takes only --owned=ADDR[,ADDR...], not '" + app::Printable(word) + "'";
            return std::nullopt;
        }
        for (size_t from = option.size(); from <= word.size();) {
            const size_t comma = std::min(word.find(',', from), word.size());
            const std::string text = word.substr(from, comma - from);
            const auto address = app::ParseNumber(text, 0, 0x7F);
            if (!address) {
                error = "--owned takes 7-bit addresses 0x00..0x7f, not '" + app::Printable(text) + "'";
                return std::nullopt;
            }
            args.owned.push_back(static_cast<uint8_t>(*address));
            from = comma + 1;
        }
    }
    return args;
}

int RunI2cDev(app::BusService& bus, const I2cDevArgs& args, Answers& answers) {
    const std::string name = "i2c-" + std::to_string(args.bus);
    const std::string device = "/dev/" + name;
    auto fail = [&](const std::string& why) {
        answers.answer("i2c-dev", "i2c-dev", Failure(kExitFailure, why));
        return kExitFailure;
    };
    struct stat st {};
    // Refused before the port is taken: the kernel would refuse the name only once CUSE asks for it.
    if (::lstat(device.c_str(), &st) == 0)
        return fail(device + " already exists: another I2C bus has the number " + std::to_string(args.bus) +
                    " (ls /dev/i2c-*; give another N)");
    Closer cuse{::open(kCuse, O_RDWR | O_CLOEXEC | O_NONBLOCK)};
    if (cuse.fd < 0) {
        const int errnum = errno;
        if (errnum == ENOENT || errnum == ENODEV || errnum == ENXIO)
            return fail(std::string(kCuse) + ": " + std::strerror(errnum) +
                        ": this kernel has no CUSE loaded (modprobe cuse, as root)");
        return fail(std::string(kCuse) + ": " + std::strerror(errnum) +
                    (errnum == EACCES || errnum == EPERM ? " (it takes root to make a device node)" : ""));
    }
    bus.open();

    Daemon daemon(bus, args.owned);
    cuse_lowlevel_ops ops{};
    ops.init_done = InitDone;
    ops.open = Open;
    ops.release = Release;
    ops.read = Read;
    ops.write = Write;
    ops.ioctl = Ioctl;
    const std::string devName = "DEVNAME=" + name;
    const char* info[] = {devName.c_str()};
    cuse_info ci{};
    ci.dev_info_argc = 1;
    ci.dev_info_argv = info;
    ci.flags = CUSE_UNRESTRICTED_IOCTL;
    char program[] = "pcfbus";
    char* argv[] = {program, nullptr};
    fuse_args fargs = FUSE_ARGS_INIT(1, argv);
    std::unique_ptr<fuse_session, SessionEnd> session(cuse_lowlevel_new(&fargs, &ci, &ops, &daemon));
    // The option parser may have made the arguments its own copy.
    fuse_opt_free_args(&fargs);
    if (!session) return fail("cannot set up the CUSE session for " + device);
    // The session takes the descriptor (/dev/fd/N) and closes it at its end, which removes the node.
    const int fd = cuse.fd;
    if (fuse_session_mount(session.get(), ("/dev/fd/" + std::to_string(fd)).c_str()) != 0)
        return fail("cannot set up the CUSE session for " + device);
    cuse.fd = -1;

    bool announced = false;
    int code = 0;
    Buffer received;
    fuse_buf& buf = received.buf;
    while (!fuse_session_exited(session.get())) {
        short revents = 0;
        if (WaitOrEndFd(fd, POLLIN, -1, &revents) != 0) break;  // asked to end: the node goes
        const int got = fuse_session_receive_buf(session.get(), &buf);
        if (got == -EINTR || got == -EAGAIN) continue;
        if (got <= 0) break;
        fuse_session_process_buf(session.get(), &buf);
        if (daemon.node.failure()) break;
        if (daemon.initDone && !announced) {
            if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
                code = fail("the kernel made no device node " + device + " (is devtmpfs mounted on /dev?)");
                break;
            }
            Result ready;
            ready.lines = {"ready " + device};
            ready.fields["device"] = device;
            if (!answers.answer("i2c-dev", "", ready)) {
                code = kExitFailure;
                break;
            }
            announced = true;
        }
    }
    session.reset();
    if (daemon.node.failure()) std::rethrow_exception(daemon.node.failure());
    if (code == 0 && !announced && EndSignal() == 0)
        return fail("the kernel refused the device node " + device + " (a device of that name exists?)");
    return code;
}

}  // namespace pcfbus
