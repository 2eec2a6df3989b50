// SPDX-License-Identifier: MIT
// The emulated FT232R: its USB device in the testbed and the usbfs ioctls
// of its node, answered on umockdev's worker thread.
#include "tests/ftdi/emulated_ftdi.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "base/clock.h"

namespace ftdi_test {

namespace {

// The chip's configuration, from the adapter's.
Ft232rModel::Config ChipConfig(const EmulatedFtdi::Config& c) {
    return {.serial = c.serial,
            .ttlCable = c.ttlCable,
            .expander = c.expander,
            .expanderAddress = c.expanderAddress,
            .inputs = c.inputs,
            .ctsOpen = c.ctsOpen,
            .sdaStuckLow = c.sdaStuckLow,
            .history = c.history,
            .stallRequest = c.stallRequest};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char two[3];
    for (const uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

UMockdevIoctlData* Resolve(UMockdevIoctlData* data, size_t offset, size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (resolved == nullptr) {
        std::fprintf(stderr, "emulated FTDI adapter: cannot resolve an ioctl argument: %s\n",
                     error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
    return resolved;
}

}  // namespace

std::optional<std::string> SkipReason() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr)
        return "not running under umockdev-wrapper: the emulated FTDI adapter needs the umockdev preload";
    return std::nullopt;
}

UsbTestbed::UsbTestbed() {
    std::string lockDir = (std::filesystem::temp_directory_path() / "emulated-ftdi-locks.XXXXXX").string();
    if (::mkdtemp(lockDir.data()) == nullptr)
        throw std::runtime_error("cannot make a lock directory: " + std::string(std::strerror(errno)));
    lockDir_ = lockDir;
    ::setenv("PCFBENCH_LOCK_DIR", lockDir_.c_str(), 1);
    testbed_ = umockdev_testbed_new();
}

UsbTestbed::~UsbTestbed() {
    g_object_unref(testbed_);
    ::unsetenv("PCFBENCH_LOCK_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(lockDir_, ignored);
}

// A URB submitted and not yet reaped.
struct EmulatedFtdi::Urb {
    UMockdevIoctlClient* client;
    UMockdevIoctlData* data;    // the struct usbdevfs_urb
    UMockdevIoctlData* buffer;  // its buffer
    uint64_t earliestNs;        // it completes no sooner

    ~Urb() {
        g_object_unref(buffer);
        g_object_unref(data);
    }
    usbdevfs_urb& urb() const { return *reinterpret_cast<usbdevfs_urb*>(data->data); }
    size_t length() const { return static_cast<size_t>(urb().buffer_length); }
    uint8_t* bytes() const { return buffer->data; }
    void complete(int status, size_t actual) {
        urb().status = status;
        urb().actual_length = static_cast<int>(actual);
    }
};

EmulatedFtdi::EmulatedFtdi(UMockdevTestbed* testbed, Config config)
    : config_(std::move(config)), testbed_(testbed), model_(ChipConfig(config_)) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", config_.bus, config_.address);
    node_ = node;
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedFtdi::OnIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedFtdi::OnVanished), this);
    GError* error = nullptr;
    // The handler first: the device is opened as soon as it is there.
    if (!umockdev_testbed_attach_ioctl(testbed_, node_.c_str(), handler_, &error)) {
        const std::string why = error != nullptr ? error->message : "?";
        g_clear_error(&error);
        g_object_unref(handler_);
        throw std::runtime_error("cannot attach the emulated FTDI adapter's handler: " + why);
    }
    const std::string usb = usbPath();
    const std::string tty = "ttyUSB" + std::to_string(config_.ttyNumber);
    const int minor = (config_.bus - 1) * 128 + config_.address - 1;
    std::string record = "P: " + usb + "\nN: " + node_.substr(5) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
                         "E: DRIVER=usb\nE: DEVNAME=" + node_ + "\nE: BUSNUM=" + node_.substr(13, 3) +
                         "\nE: DEVNUM=" + node_.substr(17, 3) + "\nA: busnum=" + std::to_string(config_.bus) +
                         "\\n\nA: devnum=" + std::to_string(config_.address) +
                         "\\n\nA: speed=12\\n\nA: bConfigurationValue=1\\n\nA: idVendor=0403\\n\nA: idProduct=6001\\n" +
                         "\nA: serial=" + config_.serial + "\\n\nA: dev=189:" + std::to_string(minor) +
                         "\\n\nH: descriptors=" + Hex(Ft232rModel::DeviceDescriptor()) +
                         Hex(Ft232rModel::ConfigurationDescriptor()) + "\n\n";
    record += "P: " + usb + "/" + usb.substr(usb.rfind('/') + 1) +
              ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=ftdi_sio\nA: bInterfaceNumber=00\\n\n\n";
    record += "P: " + usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0/" + tty +
              "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=ftdi_sio\n\n";
    record += "P: " + usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0/" + tty + "/tty/" + tty + "\nN: " + tty +
              "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty + "\nA: dev=188:" + std::to_string(config_.ttyNumber) +
              "\\n\n";
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string why = error != nullptr ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot add the emulated FTDI adapter: " + why);
    }
    // The link udev makes, relative as udev makes it.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    const std::filesystem::path byId = std::filesystem::path(root_) / "dev/serial/by-id";
    std::filesystem::create_directories(byId);
    link_ = byId / byIdPath().substr(byIdPath().rfind('/') + 1);
    std::filesystem::create_symlink("../../" + tty, link_);
}

EmulatedFtdi::~EmulatedFtdi() {
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(testbed_, node_.c_str(), &error);
    g_clear_error(&error);
    umockdev_testbed_remove_device(testbed_, ("/sys" + usbPath()).c_str());
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    g_object_unref(handler_);
}

std::string EmulatedFtdi::usbPath() const {
    return "/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(config_.bus) + "/" + std::to_string(config_.bus) +
           "-" + std::to_string(config_.address - 1);
}

// The serial driver's tty comes and goes with it: its node, its class
// entry and its device number, set aside while the driver is detached.
void EmulatedFtdi::bindDriver(bool bound) {
    driverBound_ = bound;
    const std::string tty = "ttyUSB" + std::to_string(config_.ttyNumber);
    const std::filesystem::path root = root_;
    const std::filesystem::path entries[] = {root / "dev" / tty, root / "sys/class/tty" / tty,
                                             root / "sys/dev/char" / ("188:" + std::to_string(config_.ttyNumber))};
    for (const auto& entry : entries) {
        const std::filesystem::path aside = entry.parent_path() / ("." + entry.filename().string() + "-detached");
        std::error_code ignored;
        if (bound) std::filesystem::rename(aside, entry, ignored);
        else std::filesystem::rename(entry, aside, ignored);
    }
}

std::string EmulatedFtdi::ttyPath() const { return "/dev/ttyUSB" + std::to_string(config_.ttyNumber); }
std::string EmulatedFtdi::byIdPath() const {
    return "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + config_.serial + "-if00-port0";
}

void EmulatedFtdi::attach(platform::SimChip& chip) {
    std::lock_guard lock(mutex_);
    model_.attach(chip);
}

void EmulatedFtdi::setInputs(uint8_t levels) {
    std::lock_guard lock(mutex_);
    model_.setInputs(levels);
}

std::vector<std::string> EmulatedFtdi::events() const {
    std::lock_guard lock(mutex_);
    return model_.events();
}

EmulatedFtdi::Counts EmulatedFtdi::counts() const {
    std::lock_guard lock(mutex_);
    return model_.counts();
}
void EmulatedFtdi::clearCounts() {
    std::lock_guard lock(mutex_);
    model_.clearCounts();
}
void EmulatedFtdi::setTransferDelayUs(unsigned us) {
    std::lock_guard lock(mutex_);
    delayUs_ = us;
}
bool EmulatedFtdi::driverBound() const {
    std::lock_guard lock(mutex_);
    return driverBound_;
}
bool EmulatedFtdi::claimed() const {
    std::lock_guard lock(mutex_);
    return claimedBy_ != nullptr;
}
bool EmulatedFtdi::bitBang() const {
    std::lock_guard lock(mutex_);
    return model_.bitBang();
}
uint8_t EmulatedFtdi::pins() const {
    std::lock_guard lock(mutex_);
    return model_.pins();
}
uint64_t EmulatedFtdi::bytePeriodNs() const {
    std::lock_guard lock(mutex_);
    return model_.bytePeriodNs();
}
unsigned EmulatedFtdi::latencyMs() const {
    std::lock_guard lock(mutex_);
    return model_.latencyMs();
}
std::vector<EmulatedFtdi::Phase> EmulatedFtdi::phases() const {
    std::lock_guard lock(mutex_);
    return model_.phases();
}
void EmulatedFtdi::clearPhases() {
    std::lock_guard lock(mutex_);
    model_.clearPhases();
}

// The chip's work up to now; the URBs it finished wait to be reaped.
void EmulatedFtdi::pump(uint64_t now) {
    model_.pump(now, [&](uint64_t id, size_t actual) {
        const auto it = flying_.find(id);
        std::unique_ptr<Urb> u = std::move(it->second);
        flying_.erase(it);
        u->complete(0, actual);
        u->earliestNs = std::max(u->earliestNs, now);
        done_.push_back(std::move(u));
    });
}

gboolean EmulatedFtdi::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedFtdi*>(self)->handle(client);
}

void EmulatedFtdi::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<EmulatedFtdi*>(self)->vanished(client);
}

// A program closed the node (or ended): its claim and its URBs go, as the
// kernel lets them go; the serial driver is not attached again by that.
void EmulatedFtdi::vanished(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    if (claimedBy_ == client) claimedBy_ = nullptr;
    std::erase_if(flying_, [&](const auto& entry) {
        if (entry.second->client != client) return false;
        model_.cancel(entry.first);
        return true;
    });
    std::erase_if(done_, [&](const std::unique_ptr<Urb>& u) { return u->client == client; });
}

gboolean EmulatedFtdi::handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard lock(mutex_);
    // A program that closed the node has let go of its claim, as the
    // kernel sees it at once, whenever umockdev tells.
    if (claimedBy_ != nullptr && claimedBy_ != client && !umockdev_ioctl_client_get_connected(claimedBy_))
        claimedBy_ = nullptr;
    auto answer = [&](long result, int err) {
        umockdev_ioctl_client_complete(client, result, err);
        return TRUE;
    };
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = Resolve(arg, 0, sizeof(uint32_t));
            if (caps == nullptr) return answer(-1, EFAULT);
            const uint32_t have = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(caps->data, &have, sizeof have);
            g_object_unref(caps);
            return answer(0, 0);
        }
        case USBDEVFS_GET_SPEED: return answer(2, 0);  // USB_SPEED_FULL
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            UMockdevIoctlData* number = Resolve(arg, 0, sizeof(unsigned));
            if (number == nullptr) return answer(-1, EFAULT);
            unsigned interface = 0;
            std::memcpy(&interface, number->data, sizeof interface);
            g_object_unref(number);
            if (interface != 0) return answer(-1, EINVAL);
            if (request == USBDEVFS_RELEASEINTERFACE) {
                if (claimedBy_ != client) return answer(-1, EINVAL);
                claimedBy_ = nullptr;
                return answer(0, 0);
            }
            if (claimedBy_ == client) return answer(0, 0);
            if (claimedBy_ != nullptr || driverBound_) return answer(-1, EBUSY);
            claimedBy_ = client;
            return answer(0, 0);
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            UMockdevIoctlData* claim = Resolve(arg, 0, sizeof(usbdevfs_disconnect_claim));
            if (claim == nullptr) return answer(-1, EFAULT);
            const auto* c = reinterpret_cast<const usbdevfs_disconnect_claim*>(claim->data);
            const unsigned interface = c->interface;
            g_object_unref(claim);
            if (interface != 0) return answer(-1, EINVAL);
            if (claimedBy_ == client) return answer(0, 0);
            // Another program's claim makes usbfs the driver, which is never
            // disconnected for a claim: the claim fails.
            if (claimedBy_ != nullptr) return answer(-1, EBUSY);
            if (driverBound_) bindDriver(false);
            claimedBy_ = client;
            return answer(0, 0);
        }
        case USBDEVFS_GETDRIVER: {
            UMockdevIoctlData* get = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
            if (get == nullptr) return answer(-1, EFAULT);
            auto* g = reinterpret_cast<usbdevfs_getdriver*>(get->data);
            const char* name = driverBound_ ? "ftdi_sio" : claimedBy_ != nullptr ? "usbfs" : nullptr;
            if (name != nullptr) std::snprintf(g->driver, sizeof g->driver, "%s", name);
            g_object_unref(get);
            return name != nullptr ? answer(0, 0) : answer(-1, ENODATA);
        }
        case USBDEVFS_IOCTL: {
            UMockdevIoctlData* io = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
            if (io == nullptr) return answer(-1, EFAULT);
            const int code = reinterpret_cast<const usbdevfs_ioctl*>(io->data)->ioctl_code;
            g_object_unref(io);
            if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                if (!driverBound_) return answer(-1, ENODATA);
                bindDriver(false);
                return answer(0, 0);
            }
            if (code == static_cast<int>(USBDEVFS_CONNECT)) {
                // The driver binds to an interface nobody holds.
                if (!driverBound_ && claimedBy_ == nullptr) bindDriver(true);
                return answer(0, 0);
            }
            return answer(-1, ENOTTY);
        }
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP:
        case USBDEVFS_CLEAR_HALT: return answer(0, 0);
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData* urb = Resolve(arg, 0, sizeof(usbdevfs_urb));
            if (urb == nullptr) return answer(-1, EFAULT);
            submit(client, urb);
            return TRUE;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client); return TRUE;
        case USBDEVFS_DISCARDURB: {
            gulong address = 0;
            std::memcpy(&address, arg->data, std::min(sizeof address, static_cast<size_t>(arg->data_len)));
            for (auto it = flying_.begin(); it != flying_.end(); ++it) {
                if (it->second->client != client || it->second->data->client_addr != address) continue;
                std::unique_ptr<Urb> u = std::move(it->second);
                u->complete(-ENOENT, model_.cancel(it->first).value_or(0));
                flying_.erase(it);
                done_.push_back(std::move(u));
                return answer(0, 0);
            }
            return answer(-1, EINVAL);
        }
        default: return answer(-1, ENOTTY);
    }
}

void EmulatedFtdi::submit(UMockdevIoctlClient* client, UMockdevIoctlData* urbData) {
    auto& urb = *reinterpret_cast<usbdevfs_urb*>(urbData->data);
    UMockdevIoctlData* buffer =
        Resolve(urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer), static_cast<size_t>(std::max(urb.buffer_length, 0)));
    if (buffer == nullptr) {
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    const uint64_t now = platform::MonotonicNanos();
    std::unique_ptr<Urb> u(new Urb{client, urbData, buffer, now + uint64_t{delayUs_} * 1000u});
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        control(*u);
        done_.push_back(std::move(u));
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK &&
               (urb.endpoint == Ft232rModel::kOutEndpoint || urb.endpoint == Ft232rModel::kInEndpoint)) {
        if (claimedBy_ != client) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);  // usbfs: the interface is not claimed
            return;
        }
        const uint64_t id = nextId_++;
        model_.submitBulk(urb.endpoint, id, u->bytes(), u->length());
        flying_.emplace(id, std::move(u));
        pump(now);
    } else {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedFtdi::reap(UMockdevIoctlClient* client) {
    const uint64_t now = platform::MonotonicNanos();
    pump(now);
    for (auto it = done_.begin(); it != done_.end(); ++it) {
        if ((*it)->client != client || (*it)->earliestNs > now) continue;
        std::unique_ptr<Urb> u = std::move(*it);
        done_.erase(it);
        UMockdevIoctlData* pointer = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
        if (pointer == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        umockdev_ioctl_data_set_ptr(pointer, 0, u->data);
        g_object_unref(pointer);
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
}

// A control transfer: its setup packet, then its data.
void EmulatedFtdi::control(Urb& u) {
    if (u.length() < 8) return u.complete(-EPIPE, 0);
    const uint8_t* setup = u.bytes();
    const size_t wanted = std::min<size_t>(setup[6] | setup[7] << 8, u.length() - 8);
    const std::optional<size_t> answered =
        model_.control(setup[0], setup[1], static_cast<uint16_t>(setup[2] | setup[3] << 8),
                       static_cast<uint16_t>(setup[4] | setup[5] << 8), u.bytes() + 8, wanted);
    if (answered) u.complete(0, *answered);
    else u.complete(-EPIPE, 0);
}

}  // namespace ftdi_test
