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

// The pins, as the FT232R's data sheet names them in bit-bang mode.
constexpr uint8_t kD0Txd = 0x01, kD2Rts = 0x04, kD3Cts = 0x08, kD4Dtr = 0x10;

constexpr size_t kTransmitBuffer = 128, kReceiveBuffer = 256;
constexpr size_t kPacket = 64, kPacketSamples = kPacket - 2;
// The two status bytes of every packet: modem status (CTS, DSR ...; bit 0
// always set) and line status (transmitter empty).
constexpr uint8_t kStatus[2] = {0x01, 0x60};

constexpr uint8_t kDevice[] = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x03, 0x04,
                               0x01, 0x60, 0x00, 0x06, 0x01, 0x02, 0x03, 0x01};
constexpr uint8_t kConfiguration[] = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x2D,  // one interface, bus powered, 90 mA
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x02,  // vendor-specific, two endpoints
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,              // bulk in, 64 bytes
    0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00,              // bulk out, 64 bytes
};
const char* const kStrings[] = {"", "FTDI", "FT232R USB UART"};

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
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

// A URB in flight, and what of it is done.
struct EmulatedFtdi::Urb {
    UMockdevIoctlClient* client;
    UMockdevIoctlData* data;    // the struct usbdevfs_urb
    UMockdevIoctlData* buffer;  // its buffer
    uint64_t earliestNs;        // it completes no sooner
    size_t offset = 0;          // bytes taken (out) or filled (in)

    ~Urb() {
        g_object_unref(buffer);
        g_object_unref(data);
    }
    usbdevfs_urb& urb() const { return *reinterpret_cast<usbdevfs_urb*>(data->data); }
    size_t length() const { return static_cast<size_t>(urb().buffer_length); }
    uint8_t* bytes() const { return buffer->data; }
};

EmulatedFtdi::EmulatedFtdi(UMockdevTestbed* testbed, Config config)
    : config_(std::move(config)), testbed_(testbed), bus_(clock_, config_.sdaStuckLow),
      startNs_(platform::MonotonicNanos()) {
    if (config_.expander) {
        expander_ = std::make_unique<platform::SimPcf8574>(
            clock_, platform::SimPcf8574::Config{.address = config_.expanderAddress,
                                                  .inputs = config_.inputs,
                                                  .history = config_.history});
        bus_.attach(*expander_);
    }
    drive();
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
                         "\\n\nH: descriptors=" + Hex(kDevice, sizeof kDevice) +
                         Hex(kConfiguration, sizeof kConfiguration) + "\n\n";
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
    bus_.attach(chip);
}

void EmulatedFtdi::setInputs(uint8_t levels) {
    std::lock_guard lock(mutex_);
    expander_->setInputs(levels);
}

std::vector<std::string> EmulatedFtdi::events() const {
    std::lock_guard lock(mutex_);
    return {expander_->events().begin(), expander_->events().end()};
}

EmulatedFtdi::Counts EmulatedFtdi::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}
void EmulatedFtdi::clearCounts() {
    std::lock_guard lock(mutex_);
    counts_ = {};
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
    return bitBang_;
}
uint8_t EmulatedFtdi::pins() const {
    std::lock_guard lock(mutex_);
    return readPins();
}
unsigned EmulatedFtdi::latencyMs() const {
    std::lock_guard lock(mutex_);
    return latencyMs_;
}
std::vector<EmulatedFtdi::Phase> EmulatedFtdi::phases() const {
    std::lock_guard lock(mutex_);
    return phases_;
}
void EmulatedFtdi::clearPhases() {
    std::lock_guard lock(mutex_);
    phases_.clear();
}

// The FT232R's baud rate divisor: 14 bits of 3 MHz / baud and three bits
// of eighths (0, 1/2, 1/4, 1/8, 3/8, 5/8, 3/4, 7/8); 0 is 3 MHz, 1 is 2 MHz.
// A bit-bang byte takes a sixteenth of a bit at that rate.
uint64_t EmulatedFtdi::bytePeriodNs() const {
    static constexpr unsigned kEighths[] = {0, 4, 2, 1, 3, 5, 6, 7};
    const unsigned code = ((baudValue_ >> 14) & 3) | ((baudIndex_ & 1) << 2);
    const unsigned whole = baudValue_ & 0x3FFF;
    const double divisor = whole == 0 && code == 0 ? 1.0 : whole == 1 && code == 0 ? 1.5 : whole + kEighths[code] / 8.0;
    return static_cast<uint64_t>(divisor * 1e9 / 3e6 / 16.0 + 0.5);
}

// What the chip reads on its pins: the outputs as driven, CTS from the bus,
// every other input high (pulled up, or an RS-232 input at rest).
uint8_t EmulatedFtdi::readPins() const {
    uint8_t outputs = static_cast<uint8_t>((dtr_ ? 0 : kD4Dtr) | (rts_ ? 0 : kD2Rts) | (break_ ? 0 : kD0Txd));
    if (bitBang_) outputs = static_cast<uint8_t>((latch_ & direction_) | (0xFF & ~direction_));
    uint8_t pins = static_cast<uint8_t>((outputs & (kD0Txd | kD2Rts | kD4Dtr)) | ~(kD0Txd | kD2Rts | kD4Dtr | kD3Cts));
    const bool sdaHigh = bus_.sda();
    const bool ctsPin = config_.ctsOpen ? true : config_.ttlCable ? sdaHigh : !sdaHigh;
    if (ctsPin) pins = static_cast<uint8_t>(pins | kD3Cts);
    return pins;
}

// The bus as the pins hold it.
void EmulatedFtdi::drive() {
    const uint8_t pins = readPins();
    const bool d4 = (pins & kD4Dtr) != 0, d2 = (pins & kD2Rts) != 0;
    bus_.drive(config_.ttlCable ? d4 : !d4, config_.ttlCable ? d2 : !d2);
}

// One byte on the byte clock: the pins read, then set.
void EmulatedFtdi::clockByte(uint8_t byte, uint64_t now) {
    const uint64_t t = std::max(chipNs_ + bytePeriodNs(), now);
    chipNs_ = t;
    clock_.waitUntilNs(t - startNs_);
    if (!bitBang_) return;  // in serial mode a byte goes out on TXD, which the bus does not see
    receive_.push_back({readPins(), t});
    latch_ = byte;
    drive();
    phases_.push_back({t, static_cast<uint8_t>(byte & direction_)});
    ++counts_.bytesOut;
}

// The chip's work up to now: bytes from the transfers out into its transmit
// buffer, through the pins (in bit-bang mode only while its receive buffer
// has room for their samples), and the samples into the transfers in.
void EmulatedFtdi::pump(uint64_t now) {
    auto finish = [&](std::deque<std::unique_ptr<Urb>>& queue, size_t actual) {
        std::unique_ptr<Urb> u = std::move(queue.front());
        queue.pop_front();
        u->urb().status = 0;
        u->urb().actual_length = static_cast<int>(actual);
        u->earliestNs = std::max(u->earliestNs, now);
        done_.push_back(std::move(u));
    };
    for (bool progress = true; progress;) {
        progress = false;
        while (!outs_.empty()) {
            Urb& u = *outs_.front();
            while (u.offset < u.length() && transmit_.size() < kTransmitBuffer) {
                transmit_.push_back(u.bytes()[u.offset++]);
                progress = true;
            }
            if (u.offset < u.length()) break;
            finish(outs_, u.length());
            progress = true;
        }
        while (!transmit_.empty() && (!bitBang_ || receive_.size() < kReceiveBuffer)) {
            clockByte(transmit_.front(), now);
            transmit_.pop_front();
            progress = true;
        }
        while (!ins_.empty()) {
            Urb& u = *ins_.front();
            bool complete = false;
            auto packet = [&](size_t samples) {
                std::memcpy(u.bytes() + u.offset, kStatus, 2);
                for (size_t i = 0; i < samples; ++i) {
                    u.bytes()[u.offset + 2 + i] = receive_.front().pins;
                    receive_.pop_front();
                }
                u.offset += 2 + samples;
                lastPacketNs_ = now;
            };
            for (;;) {
                const size_t room = u.length() - u.offset;
                size_t ready = 0;
                while (ready < receive_.size() && receive_[ready].ns <= now) ++ready;
                if (room >= kPacket && ready >= kPacketSamples) {
                    packet(kPacketSamples);
                    continue;
                }
                if (room < 2) {
                    complete = true;
                    break;
                }
                // Short of a full packet: it goes once the latency timer runs out.
                if (now >= lastPacketNs_ + uint64_t{latencyMs_} * 1000000u) {
                    packet(std::min(ready, room - 2));
                    complete = true;
                }
                break;
            }
            if (!complete) break;
            finish(ins_, u.offset);
            progress = true;
        }
    }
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
    for (auto* queue : {&outs_, &ins_, &done_})
        std::erase_if(*queue, [&](const std::unique_ptr<Urb>& u) { return u->client == client; });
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
            for (auto* queue : {&outs_, &ins_}) {
                for (auto it = queue->begin(); it != queue->end(); ++it) {
                    if ((*it)->client != client || (*it)->data->client_addr != address) continue;
                    std::unique_ptr<Urb> u = std::move(*it);
                    queue->erase(it);
                    u->urb().status = -ENOENT;
                    u->urb().actual_length = static_cast<int>(u->offset);
                    done_.push_back(std::move(u));
                    return answer(0, 0);
                }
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
        ++counts_.control;
        control(*u);
        done_.push_back(std::move(u));
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint == 0x02 || urb.endpoint == 0x81)) {
        if (claimedBy_ != client) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);  // usbfs: the interface is not claimed
            return;
        }
        if (urb.endpoint == 0x02) {
            ++counts_.bulkOut;
            outs_.push_back(std::move(u));
        } else {
            ++counts_.bulkIn;
            ins_.push_back(std::move(u));
        }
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
    usbdevfs_urb& urb = u.urb();
    urb.status = 0;
    urb.actual_length = 0;
    if (u.length() < 8) {
        urb.status = -EPIPE;
        return;
    }
    uint8_t* setup = u.bytes();
    const uint8_t type = setup[0], request = setup[1];
    const unsigned value = setup[2] | setup[3] << 8, index = setup[4] | setup[5] << 8;
    const size_t wanted = std::min<size_t>(setup[6] | setup[7] << 8, u.length() - 8);
    auto reply = [&](const std::vector<uint8_t>& data) {
        const size_t n = std::min(wanted, data.size());
        std::memcpy(setup + 8, data.data(), n);
        urb.actual_length = static_cast<int>(n);
    };
    if (type == 0x80 && request == 0x06) {  // GET_DESCRIPTOR
        const unsigned kind = value >> 8, number = value & 0xFF;
        if (kind == 1) return reply({std::begin(kDevice), std::end(kDevice)});
        if (kind == 2) return reply({std::begin(kConfiguration), std::end(kConfiguration)});
        if (kind == 3) {
            if (number == 0) return reply({4, 3, 0x09, 0x04});  // US English
            const std::string text = number == 3 ? config_.serial : number < 3 ? kStrings[number] : "";
            if (!text.empty()) {
                std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
                for (const char c : text) d.insert(d.end(), {static_cast<uint8_t>(c), 0});
                return reply(d);
            }
        }
        urb.status = -EPIPE;
        return;
    }
    if ((type == 0x40 || type == 0xC0) && request == config_.stallRequest) {
        urb.status = -EPIPE;
        return;
    }
    if (type == 0x40) {  // the chip's own requests
        switch (request) {
            case 0x00:  // reset; purge the receive (1) or transmit (2) buffer
                if (value == 0 || value == 1) receive_.clear();
                if (value == 0 || value == 2) transmit_.clear();
                return;
            case 0x01:  // modem control: the lines with their enable bits
                if (value & 0x100) dtr_ = (value & 1) != 0;
                if (value & 0x200) rts_ = (value & 2) != 0;
                drive();
                return;
            case 0x02: return;  // flow control: none of it matters to the bus
            case 0x03:
                baudValue_ = value;
                baudIndex_ = index;
                return;
            case 0x04:  // data characteristics, with the break bit
                break_ = (value & 0x4000) != 0;
                drive();
                return;
            case 0x09: latencyMs_ = std::max(1u, value & 0xFF); return;
            case 0x0B:  // bit mode: the outputs, and the mode
                bitBang_ = (value >> 8) == 0x04;
                direction_ = static_cast<uint8_t>(value & 0xFF);
                latch_ = 0;
                drive();
                return;
            default: break;
        }
    }
    if (type == 0xC0) {
        switch (request) {
            case 0x05: return reply({kStatus[0], kStatus[1]});       // poll modem status
            case 0x0A: return reply({static_cast<uint8_t>(latencyMs_)});
            case 0x0C: return reply({readPins()});
            case 0x90: return reply({0xFF, 0xFF});                    // an erased EEPROM word
            default: break;
        }
    }
    urb.status = -EPIPE;  // a stall, as a chip answers a request it does not know
}

}  // namespace ftdi_test
