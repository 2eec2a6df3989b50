// SPDX-License-Identifier: MIT
// The usbredir protocol's device side for the FT232R's model: the hello
// answered with the device's interface, endpoints and identity; control
// transfers answered at once; bulk transfers held in the model until the
// chip finishes them, with the latency timer running on the clock even
// when the guest sends nothing.
#include "tests/vm/redirected_ftdi.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include <usbredirparser.h>

#include "base/clock.h"

namespace vm_test {

namespace {

using ftdi_test::Ft232rModel;

// usbredir's index of an endpoint: IN endpoints from 16 on.
constexpr int Index(uint8_t endpoint) { return ((endpoint & 0x80) >> 3) | (endpoint & 0x0F); }

// How often the service looks at the clock while a transfer in waits: the
// chip's latency timer runs in whole milliseconds.
constexpr int kWaitingPollMs = 1;
constexpr int kIdlePollMs = 50;

}  // namespace

struct RedirectedFtdi::Session {
    Session(RedirectedFtdi& o, int socket) : owner(o), fd(socket) {}
    RedirectedFtdi& owner;
    int fd;
    usbredirparser* parser = nullptr;
    bool closed = false;
    uint8_t configuration = 0;
    struct Pending {
        uint8_t endpoint;
        std::vector<uint8_t> bytes;
    };
    std::map<uint64_t, Pending> pending;  // bulk transfers in the chip, by the guest's id

    static Session& Of(void* priv) { return *static_cast<Session*>(priv); }
    Ft232rModel& model() { return owner.model_; }

    void finish(uint64_t id, size_t actual, uint8_t status) {
        const auto it = pending.find(id);
        if (it == pending.end()) return;
        usb_redir_bulk_packet_header h{};
        h.endpoint = it->second.endpoint;
        h.status = status;
        h.length = static_cast<uint16_t>(actual & 0xFFFF);
        h.length_high = static_cast<uint16_t>(actual >> 16);
        const bool in = (h.endpoint & 0x80) != 0;
        usbredirparser_send_bulk_packet(parser, id, &h, in ? it->second.bytes.data() : nullptr,
                                        in ? static_cast<int>(actual) : 0);
        pending.erase(it);
    }

    void pump() {
        model().pump(platform::MonotonicNanos(),
                     [&](uint64_t id, size_t actual) { finish(id, actual, usb_redir_success); });
    }

    // The socket is non-blocking: 0 means nothing now, -1 that it is gone.
    static int Read(void* priv, uint8_t* data, int count) {
        Session& s = Of(priv);
        const ssize_t n = ::read(s.fd, data, static_cast<size_t>(count));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        s.closed = true;
        return -1;
    }
    static int Write(void* priv, uint8_t* data, int count) {
        Session& s = Of(priv);
        const ssize_t n = ::send(s.fd, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EAGAIN || errno == EINTR) return 0;
        s.closed = true;
        return -1;
    }
    static void Log(void* priv, int level, const char* message) {
        if (level <= usbredirparser_warning) Of(priv).owner.trouble_ += std::string(message) + "\n";
    }

    // The guest's side has said hello: the device goes in.
    static void Hello(void* priv, usb_redir_hello_header*) {
        Session& s = Of(priv);
        usb_redir_interface_info_header interfaces{};
        interfaces.interface_count = 1;
        interfaces.interface_class[0] = interfaces.interface_subclass[0] = interfaces.interface_protocol[0] = 0xFF;
        usbredirparser_send_interface_info(s.parser, &interfaces);
        usb_redir_ep_info_header endpoints{};
        std::memset(endpoints.type, usb_redir_type_invalid, sizeof endpoints.type);
        endpoints.type[Index(0x00)] = endpoints.type[Index(0x80)] = usb_redir_type_control;
        endpoints.max_packet_size[Index(0x00)] = endpoints.max_packet_size[Index(0x80)] =
            Ft232rModel::DeviceDescriptor()[7];
        for (const uint8_t ep : {Ft232rModel::kOutEndpoint, Ft232rModel::kInEndpoint}) {
            endpoints.type[Index(ep)] = usb_redir_type_bulk;
            endpoints.max_packet_size[Index(ep)] = Ft232rModel::kPacket;
        }
        usbredirparser_send_ep_info(s.parser, &endpoints);
        const std::vector<uint8_t>& d = Ft232rModel::DeviceDescriptor();
        usb_redir_device_connect_header device{};
        device.speed = usb_redir_speed_full;
        device.vendor_id = Ft232rModel::kVendor;
        device.product_id = Ft232rModel::kProduct;
        device.device_version_bcd = static_cast<uint16_t>(d[12] | d[13] << 8);
        usbredirparser_send_device_connect(s.parser, &device);
    }

    static void SetConfiguration(void* priv, uint64_t id, usb_redir_set_configuration_header* h) {
        Session& s = Of(priv);
        s.configuration = h->configuration;
        usb_redir_configuration_status_header status{usb_redir_success, s.configuration};
        usbredirparser_send_configuration_status(s.parser, id, &status);
    }
    static void GetConfiguration(void* priv, uint64_t id) {
        Session& s = Of(priv);
        usb_redir_configuration_status_header status{usb_redir_success, s.configuration};
        usbredirparser_send_configuration_status(s.parser, id, &status);
    }
    // One interface with one setting.
    static void SetAltSetting(void* priv, uint64_t id, usb_redir_set_alt_setting_header* h) {
        Session& s = Of(priv);
        usb_redir_alt_setting_status_header status{h->alt == 0 ? uint8_t{usb_redir_success} : uint8_t{usb_redir_stall},
                                                   h->interface, 0};
        usbredirparser_send_alt_setting_status(s.parser, id, &status);
    }
    static void GetAltSetting(void* priv, uint64_t id, usb_redir_get_alt_setting_header* h) {
        Session& s = Of(priv);
        usb_redir_alt_setting_status_header status{usb_redir_success, h->interface, 0};
        usbredirparser_send_alt_setting_status(s.parser, id, &status);
    }

    static void Control(void* priv, uint64_t id, usb_redir_control_packet_header* h, uint8_t* data, int dataLen) {
        Session& s = Of(priv);
        const bool in = (h->endpoint & 0x80) != 0;
        std::vector<uint8_t> buffer(h->length);
        if (!in && data != nullptr) std::memcpy(buffer.data(), data, std::min<size_t>(buffer.size(), dataLen));
        usbredirparser_free_packet_data(s.parser, data);
        const std::optional<size_t> answered =
            s.model().control(h->requesttype, h->request, h->value, h->index, buffer.data(), buffer.size());
        usb_redir_control_packet_header reply = *h;
        reply.status = answered ? usb_redir_success : usb_redir_stall;
        reply.length = static_cast<uint16_t>(!answered ? 0 : in ? *answered : buffer.size());
        usbredirparser_send_control_packet(s.parser, id, &reply, in && answered ? buffer.data() : nullptr,
                                           in && answered ? static_cast<int>(*answered) : 0);
    }

    static void Bulk(void* priv, uint64_t id, usb_redir_bulk_packet_header* h, uint8_t* data, int dataLen) {
        Session& s = Of(priv);
        const uint8_t ep = h->endpoint;
        const size_t length = h->length | size_t{h->length_high} << 16;
        Pending p{ep, {}};
        if (ep & 0x80) p.bytes.resize(length);
        else if (data != nullptr) p.bytes.assign(data, data + dataLen);
        usbredirparser_free_packet_data(s.parser, data);
        if ((ep != Ft232rModel::kOutEndpoint && ep != Ft232rModel::kInEndpoint) || s.pending.count(id) != 0) {
            s.owner.trouble_ += "a bulk transfer the chip cannot take (endpoint " + std::to_string(ep) + ")\n";
            usb_redir_bulk_packet_header reply = *h;
            reply.status = usb_redir_inval;
            reply.length = reply.length_high = 0;
            usbredirparser_send_bulk_packet(s.parser, id, &reply, nullptr, 0);
            return;
        }
        Pending& held = s.pending.emplace(id, std::move(p)).first->second;
        s.model().submitBulk(ep, id, held.bytes.data(), held.bytes.size());
    }

    static void Cancel(void* priv, uint64_t id) {
        Session& s = Of(priv);
        if (const std::optional<size_t> carried = s.model().cancel(id)) s.finish(id, *carried, usb_redir_cancelled);
    }

    // A reset of the guest's port: nothing to answer.
    static void Reset(void*) {}
};

RedirectedFtdi::RedirectedFtdi(std::string socketPath, ftdi_test::Ft232rModel::Config config)
    : path_(std::move(socketPath)), model_(std::move(config)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path)
        throw std::runtime_error(path_ + ": too long a path for a unix socket");
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0) {
        const std::string why = std::strerror(errno);
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error(path_ + ": cannot listen: " + why);
    }
    thread_ = std::thread([this] { serve(); });
}

RedirectedFtdi::~RedirectedFtdi() {
    stop();
    ::close(listener_);
    ::unlink(path_.c_str());
}

void RedirectedFtdi::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> RedirectedFtdi::qemuArgs() const {
    return {"-device", "qemu-xhci,id=xhci", "-chardev", "socket,id=ftdi,path=" + path_,
            "-device", "usb-redir,chardev=ftdi,bus=xhci.0"};
}

void RedirectedFtdi::attach(platform::SimChip& chip) {
    std::lock_guard lock(mutex_);
    model_.attach(chip);
}

std::vector<std::string> RedirectedFtdi::events() const {
    std::lock_guard lock(mutex_);
    return model_.events();
}

ftdi_test::Ft232rModel::Counts RedirectedFtdi::counts() const {
    std::lock_guard lock(mutex_);
    return model_.counts();
}

bool RedirectedFtdi::bitBang() const {
    std::lock_guard lock(mutex_);
    return model_.bitBang();
}

std::string RedirectedFtdi::trouble() const {
    std::lock_guard lock(mutex_);
    return trouble_;
}

void RedirectedFtdi::serve() {
    int fd = -1;
    while (!stopping_ && fd < 0) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kIdlePollMs) > 0) fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    if (fd < 0) return;

    Session s(*this, fd);
    std::unique_lock lock(mutex_);
    s.parser = usbredirparser_create();
    s.parser->priv = &s;
    s.parser->log_func = &Session::Log;
    s.parser->read_func = &Session::Read;
    s.parser->write_func = &Session::Write;
    s.parser->hello_func = &Session::Hello;
    s.parser->reset_func = &Session::Reset;
    s.parser->set_configuration_func = &Session::SetConfiguration;
    s.parser->get_configuration_func = &Session::GetConfiguration;
    s.parser->set_alt_setting_func = &Session::SetAltSetting;
    s.parser->get_alt_setting_func = &Session::GetAltSetting;
    s.parser->cancel_data_packet_func = &Session::Cancel;
    s.parser->control_packet_func = &Session::Control;
    s.parser->bulk_packet_func = &Session::Bulk;
    uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    for (const int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                          usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length})
        usbredirparser_caps_set_cap(caps, cap);
    usbredirparser_init(s.parser, "pcfbench emulated FT232R", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);

    while (!stopping_ && !s.closed) {
        pollfd p{fd, static_cast<short>(POLLIN | (usbredirparser_has_data_to_write(s.parser) ? POLLOUT : 0)), 0};
        const int wait = model_.inWaiting() ? kWaitingPollMs : kIdlePollMs;
        lock.unlock();
        const int ready = ::poll(&p, 1, wait);
        lock.lock();
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            const int r = usbredirparser_do_read(s.parser);
            if (r != 0 && !s.closed) {
                trouble_ += "usbredir: the guest's side sent what cannot be read (" + std::to_string(r) + ")\n";
                s.closed = true;
            }
        }
        s.pump();
        if (usbredirparser_has_data_to_write(s.parser) && usbredirparser_do_write(s.parser) < 0) s.closed = true;
    }
    // What the guest left in the chip goes with its buffers.
    for (const auto& held : s.pending) model_.cancel(held.first);
    usbredirparser_destroy(s.parser);
    ::close(fd);
}

}  // namespace vm_test
