// SPDX-License-Identifier: MIT
// The FTDI adapter: libftdi finds, claims and sets up the chip; the streams
// go out and come back through libusb's asynchronous transfers on the
// handle libftdi opened, both submitted at once, so that a stream longer
// than the chip's buffers (128 bytes out, 256 in on an FT232R) flows through
// them instead of stalling the chip.
//
// The samples come back in packets of two status bytes and up to 62 samples
// (510 on a high-speed chip), and the chip sends a packet short of full only
// when its latency timer runs out. Every exchange is padded, the last state
// held, to fill its packets, and the read asks for exactly those packets, so
// it completes with the last sample instead of a latency later.
#include "platform/ftdi/ftdi_adapter.h"

#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "base/hex.h"
#include "base/program_end.h"
#include "platform/ftdi/tty_location.h"
#include "platform/serial/bus_wiring.h"
#include "platform/serial/uucp_lock.h"

namespace platform::ftdi {

namespace {

constexpr uint16_t kFtdiVendor = 0x0403;
// The product ids libftdi knows as FTDI's own: FT232R/BM, FT2232, FT4232H, FT232H, FT-X.
constexpr uint16_t kFtdiProducts[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

// The bit-bang rate. libftdi gives the chip four times the rate asked for in
// bit-bang mode, and the data sheets clock bit-bang bytes at sixteen times
// the chip's baud rate: 3125 asked, 12500 baud, 200000 bytes a second, so
// each byte holds the pins for 5 us and no phase of the bus is shorter than
// the expander's minimum. A chip that runs slower only lengthens them.
constexpr int kBitBangBaud = 3125;
constexpr uint64_t kPhaseNs = 1000000000ull / (16ull * 4u * kBitBangBaud);

// The latency timer: a packet short of full leaves the chip once it runs
// out. Every read ends on a full packet, so none waits for it; only an
// exchange after a longer pause gets a first packet short (the timer ran
// out meanwhile), which costs one transfer more and no time.
constexpr unsigned char kLatencyMs = 16;

// The samples a put() may leave in the chip before they are fetched: well
// inside the receive buffer of the smallest chip, and one packet's worth.
constexpr size_t kMostUnread = 60;
// How long an exchange may take beyond its bytes' own time before the
// adapter counts as gone.
constexpr uint64_t kAnswerNs = 2000000000ull;

std::string UsbName(int bus, int address) {
    return "bus " + std::to_string(bus) + " device " + std::to_string(address);
}

bool IsFtdi(const libusb_device_descriptor& d) {
    return d.idVendor == kFtdiVendor && std::find(std::begin(kFtdiProducts), std::end(kFtdiProducts), d.idProduct) !=
                                            std::end(kFtdiProducts);
}

ftdi_interface InterfaceOf(int number) {
    switch (number) {
        case 1: return INTERFACE_B;
        case 2: return INTERFACE_C;
        case 3: return INTERFACE_D;
        default: return INTERFACE_A;
    }
}

// The hint for a USB device node the user may not open.
std::string AccessHint(int bus, int address) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    if (::access(node, R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM)) return "";
    return std::string(" (no permission to ") + node +
           ": install the udev rule for FTDI adapters and join the dialout group, see the README)";
}

}  // namespace

struct FtdiAdapter::Usb {
    ftdi_context* ctx = nullptr;
    libusb_device* device = nullptr;
    int bus = 0, address = 0, interface = 0;
    std::string tty;  // the adapter's tty while its serial driver has it, for the lock
    UucpLock lock;
    bool claimed = false;

    ~Usb() {
        if (device != nullptr) libusb_unref_device(device);
        if (ctx != nullptr) ftdi_free(ctx);
    }
};

namespace {

// An FTDI adapter on the USB, as the choice among them sees it.
struct Candidate {
    libusb_device* device;
    int bus, address;
    std::string serial;  // "" when it has none, or it could not be read
    bool unreadable = false;
};

std::string Named(const Candidate& c) {
    const std::string serial = !c.serial.empty() ? c.serial
                               : c.unreadable    ? std::string("serial number unreadable")
                                                 : std::string("no serial number");
    return serial + " (" + UsbName(c.bus, c.address) + ")";
}

std::string Listed(const std::vector<Candidate>& all) {
    std::string listed;
    for (const Candidate& c : all) listed += (listed.empty() ? "" : ", ") + Named(c);
    return listed;
}

// The FTDI adapters among the USB devices, in bus order, with their serial
// numbers (reading one opens the device).
std::vector<Candidate> FtdiAdapters(ftdi_context* ctx, libusb_device** list, ssize_t count) {
    std::vector<Candidate> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0 || !IsFtdi(d)) continue;
        Candidate c{list[i], libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]), ""};
        char serial[128] = "";
        if (d.iSerialNumber != 0) {
            if (ftdi_usb_get_strings(ctx, list[i], nullptr, 0, nullptr, 0, serial, sizeof serial) < 0)
                c.unreadable = true;
            else c.serial = serial;
        }
        found.push_back(c);
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return std::pair(a.bus, a.address) < std::pair(b.bus, b.address);
    });
    return found;
}

// The one the choice names (a serial number, or "" for the only one), or why none.
std::variant<Candidate, std::string> Choose(const std::vector<Candidate>& found, const std::string& choice) {
    if (choice.empty()) {
        if (found.empty()) return std::string("no FTDI adapter found (is it plugged in? lsusb lists it as 0403:...)");
        if (found.size() > 1)
            return std::to_string(found.size()) + " FTDI adapters are plugged in: " + Listed(found) +
                   "; name one by its serial number or its tty";
        return found.front();
    }
    for (const Candidate& c : found)
        if (c.serial == choice) return c;
    return "no FTDI adapter with the serial number " + choice +
           (found.empty() ? std::string(" (none is plugged in)") : " (found: " + Listed(found) + ")");
}

// The adapter behind a tty, or why none.
std::variant<Candidate, std::string> ChooseByTty(libusb_device** list, ssize_t count, const std::string& path,
                                                  int& interface) {
    const auto where = LocateTty(path);
    if (const auto* why = std::get_if<std::string>(&where)) return *why;
    const TtyLocation& located = std::get<TtyLocation>(where);
    if (located.vendor != kFtdiVendor)
        return path + ": the tty of a USB adapter that is not FTDI's (vendor " + Hex(located.vendor, 4) + ")";
    interface = located.interface;
    for (ssize_t i = 0; i < count; ++i)
        if (libusb_get_bus_number(list[i]) == located.bus && libusb_get_device_address(list[i]) == located.address)
            return Candidate{list[i], located.bus, located.address, ""};
    return path + ": its USB device (" + UsbName(located.bus, located.address) + ") is not to be found";
}

}  // namespace

FtdiAdapter::FtdiAdapter(const std::string& choice, Cable cable) : cable_(cable), usb_(std::make_unique<Usb>()) {
    Usb& u = *usb_;
    u.ctx = ftdi_new();
    if (u.ctx == nullptr) throw PortFailure("FTDI adapters: libftdi cannot start (libusb cannot be set up)");
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(u.ctx->usb_ctx, &list);
    if (count < 0)
        throw PortFailure(std::string("FTDI adapters: cannot list the USB devices: ") +
                          libusb_strerror(static_cast<int>(count)));
    const bool byTty = choice.find('/') != std::string::npos;
    const auto chosen = byTty ? ChooseByTty(list, count, choice, u.interface)
                              : Choose(FtdiAdapters(u.ctx, list, count), choice);
    if (const auto* c = std::get_if<Candidate>(&chosen)) {
        u.device = libusb_ref_device(c->device);
        u.bus = c->bus;
        u.address = c->address;
        const std::string name = byTty ? choice : c->serial;
        where_ = "FTDI adapter " + (name.empty() ? "" : name + " ") + "(" + UsbName(u.bus, u.address) + ")";
    }
    libusb_free_device_list(list, 1);
    if (const auto* why = std::get_if<std::string>(&chosen)) throw PortFailure(*why);
}

FtdiAdapter::~FtdiAdapter() { release(); }

void FtdiAdapter::fail(const std::string& action, const std::string& reason) {
    throw PortFailure(where_ + ": " + action + ": " + reason);
}

void FtdiAdapter::check(int result, const char* action) {
    if (result < 0) fail(action, ftdi_get_error_string(usb_->ctx) + AccessHint(usb_->bus, usb_->address));
}

uint64_t FtdiAdapter::phaseNs() const { return kPhaseNs; }

void FtdiAdapter::open() {
    if (open_) return;
    if (failed_) fail("cannot go on", "the adapter failed before");
    Usb& u = *usb_;
    // Its tty goes away with the serial driver: a serial program that keeps
    // the tty's lock file has it, and keeps it.
    u.tty = TtyOfInterface(u.bus, u.address, u.interface);
    if (!u.tty.empty()) {
        if (const std::string refusal = u.lock.take(u.tty, UucpLockDirectory()); !refusal.empty())
            fail(u.tty, refusal);
    }
    // libusb detaches the serial driver as it claims the interface and
    // attaches it again as it releases it (libftdi's default detaches it for good).
    u.ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    check(ftdi_set_interface(u.ctx, InterfaceOf(u.interface)), "cannot choose its interface");
    switch (const int r = ftdi_usb_open_dev(u.ctx, u.device)) {
        case 0: break;
        case -5: fail("cannot claim it", "in use by another program (its USB interface is claimed)");
        case -4:
        case -8: fail("cannot open it", std::string(ftdi_get_error_string(u.ctx)) + AccessHint(u.bus, u.address));
        case -6:
        case -7: {
            // The chip refused its reset or baud rate once claimed: libftdi let
            // go of it without attaching the serial driver again.
            const std::string reason = ftdi_get_error_string(u.ctx);
            libusb_device_handle* handle = nullptr;
            if (libusb_open(u.device, &handle) == 0) {
                libusb_attach_kernel_driver(handle, u.interface);
                libusb_close(handle);
            }
            fail("cannot set it up", reason);
        }
        default: check(r, "cannot open it");
    }
    u.claimed = true;
    // From here on the destructor gives the adapter back.
    check(ftdi_set_latency_timer(u.ctx, kLatencyMs), "cannot set its latency timer");
    check(ftdi_set_bitmode(u.ctx, kOutputPins, BITMODE_SYNCBB), "cannot start synchronous bit-bang mode");
    check(ftdi_set_baudrate(u.ctx, kBitBangBaud), "cannot set the bit-bang rate");
    check(ftdi_tcioflush(u.ctx), "cannot empty its buffers");
    // What the pins hold as bit-bang mode starts is unknown: the idle bus
    // goes out first, and what the chip reads back shows it took the mode.
    open_ = true;
    const uint8_t idle = PinsOf(line_code::kDataHighClockHigh, false, cable_);
    const uint8_t seen = exchange({idle}).front();
    if ((seen & kOutputPins) != idle)
        fail("its pins do not follow in bit-bang mode",
             "wrote " + Hex(idle, 2) + ", read back " + Hex(seen & kOutputPins, 2));
}

void FtdiAdapter::put(const std::vector<uint8_t>& stream) {
    if (stream.empty()) return;
    open();
    if (failed_) fail("cannot go on", "the adapter failed before");
    int sent = 0;
    const int r = libusb_bulk_transfer(usb_->ctx->usb_dev, static_cast<unsigned char>(usb_->ctx->in_ep),
                                       const_cast<uint8_t*>(stream.data()), static_cast<int>(stream.size()), &sent,
                                       static_cast<unsigned>(kAnswerNs / 1000000u));
    if (r != 0 || sent != static_cast<int>(stream.size())) {
        failed_ = true;
        fail("cannot set its pins", r != 0 ? libusb_strerror(r) : "the adapter took only part of the stream");
    }
    pins_ = stream.back();
    unread_ += stream.size();
    if (unread_ >= kMostUnread) exchange({});
}

uint8_t FtdiAdapter::readPins() {
    open();
    if (failed_) fail("cannot go on", "the adapter failed before");
    uint8_t pins = 0;
    if (ftdi_read_pins(usb_->ctx, &pins) < 0) {
        failed_ = true;
        fail("cannot read its pins", ftdi_get_error_string(usb_->ctx));
    }
    return pins;
}

namespace {

// One asynchronous bulk transfer, done when its callback has run.
struct Bulk {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    bool done = false;
    ~Bulk() { libusb_free_transfer(transfer); }
    static void LIBUSB_CALL Done(libusb_transfer* t) { static_cast<Bulk*>(t->user_data)->done = true; }
};

}  // namespace

std::vector<uint8_t> FtdiAdapter::exchange(const std::vector<uint8_t>& stream) {
    open();
    if (failed_) fail("cannot go on", "the adapter failed before");
    ftdi_context* ctx = usb_->ctx;
    const size_t packet = ctx->max_packet_size, payload = packet - 2;
    // The put() samples come first; at least one pad, for the sample after the last byte.
    const size_t skip = unread_;
    const size_t total = (skip + stream.size() + 1 + payload - 1) / payload * payload;
    std::vector<uint8_t> out(stream);
    out.resize(total - skip, stream.empty() ? pins_ : stream.back());
    std::vector<uint8_t> samples;
    samples.reserve(total);
    std::vector<uint8_t> raw;

    Bulk write, read;
    if (write.transfer == nullptr || read.transfer == nullptr) fail("cannot exchange", "out of memory");
    libusb_fill_bulk_transfer(write.transfer, ctx->usb_dev, static_cast<unsigned char>(ctx->in_ep), out.data(),
                              static_cast<int>(out.size()), &Bulk::Done, &write, 0);
    auto submitRead = [&] {
        const size_t packets = (total - samples.size() + payload - 1) / payload;
        raw.assign(packets * packet, 0);
        read.done = false;
        libusb_fill_bulk_transfer(read.transfer, ctx->usb_dev, static_cast<unsigned char>(ctx->out_ep), raw.data(),
                                  static_cast<int>(raw.size()), &Bulk::Done, &read, 0);
        return libusb_submit_transfer(read.transfer);
    };
    failed_ = true;  // until the exchange is complete
    if (const int r = libusb_submit_transfer(write.transfer); r != 0) fail("cannot send the stream", libusb_strerror(r));
    if (const int r = submitRead(); r != 0) {
        libusb_cancel_transfer(write.transfer);
        while (!write.done && libusb_handle_events(ctx->usb_ctx) == 0) {
        }
        fail("cannot read the samples", libusb_strerror(r));
    }
    const uint64_t deadline = MonotonicNanos() + kAnswerNs + total * kPhaseNs;
    std::string trouble;
    while (!(write.done && read.done) && trouble.empty()) {
        timeval wait{0, 100000};
        const int r = libusb_handle_events_timeout_completed(ctx->usb_ctx, &wait, nullptr);
        if (r != 0 && r != LIBUSB_ERROR_INTERRUPTED) trouble = libusb_strerror(r);
        if (write.done && write.transfer->status != LIBUSB_TRANSFER_COMPLETED) trouble = "the stream did not go out";
        if (read.done) {
            if (read.transfer->status != LIBUSB_TRANSFER_COMPLETED) {
                trouble = "the samples did not come back";
            } else {
                // Packets of two status bytes and their samples; a short one ends the transfer.
                const size_t got = static_cast<size_t>(read.transfer->actual_length);
                for (size_t at = 0; at < got; at += packet)
                    for (size_t i = at + 2; i < std::min(got, at + packet); ++i) samples.push_back(raw[i]);
                // A packet that came short (the latency timer ran out first): the rest follows.
                if (samples.size() < total) {
                    if (const int again = submitRead(); again != 0) trouble = libusb_strerror(again);
                }
            }
        }
        if (trouble.empty() && MonotonicNanos() > deadline) trouble = "the adapter stopped answering (unplugged?)";
    }
    if (!trouble.empty()) {
        for (Bulk* b : {&write, &read})
            if (!b->done) libusb_cancel_transfer(b->transfer);
        for (int round = 0; round < 50 && !(write.done && read.done); ++round) {
            timeval wait{0, 20000};
            libusb_handle_events_timeout_completed(ctx->usb_ctx, &wait, nullptr);
        }
        fail("the bit-bang exchange failed", trouble);
    }
    if (samples.size() != total) fail("the bit-bang exchange failed", "more samples came back than bytes went out");
    failed_ = false;
    unread_ = 0;
    pins_ = out.back();
    // The chip reads the pins before it puts out each byte: the sample that
    // came with byte j + 1 is what byte j left on them.
    return {samples.begin() + static_cast<std::ptrdiff_t>(skip + 1),
            samples.begin() + static_cast<std::ptrdiff_t>(skip + 1 + stream.size())};
}

void FtdiAdapter::release() noexcept {
    Usb& u = *usb_;
    if (!u.claimed) return;
    u.claimed = false;
    ftdi_context* ctx = u.ctx;
    // Serial mode again with the pins where they stand: the UART's DTR# and
    // RTS# are low while set, its TXD low while a break is on.
    if (open_ && !failed_) {
        ftdi_setdtr_rts(ctx, (pins_ & kDtrPin) == 0 ? 1 : 0, (pins_ & kRtsPin) == 0 ? 1 : 0);
        if ((pins_ & kTxdPin) == 0) ftdi_set_line_property2(ctx, BITS_8, STOP_BIT_1, NONE, BREAK_ON);
    }
    ftdi_set_bitmode(ctx, 0, BITMODE_RESET);
    // Releasing the interface attaches the serial driver again.
    ftdi_usb_close(ctx);
}

}  // namespace platform::ftdi
