// SPDX-License-Identifier: MIT
// An emulated FTDI FT232R USB serial adapter, for the FTDI backend's tests
// and benchmarks: a USB device in a umockdev testbed (its sysfs device,
// interface and tty, and its usbfs node), whose usbfs ioctls are answered
// here as the kernel would answer them: the serial driver's detach and
// attach, the claim of the interface (one program at a time), and the URBs,
// which go to the chip's model (tests/ftdi/ft232r_model.h) with the
// simulated bus behind its pins.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <umockdev.h>

#include "tests/ftdi/ft232r_model.h"

namespace ftdi_test {

// Why the emulated adapter cannot work in this process (not under the
// umockdev preload), or nullopt when it can.
std::optional<std::string> SkipReason();

// A umockdev testbed for emulated adapters, with a UUCP lock directory of
// its own (PCFBENCH_LOCK_DIR), so that no test touches the machine's. One
// at a time: a testbed owns the process's $UMOCKDEV_DIR.
class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;
    UMockdevTestbed* get() const { return testbed_; }
    const std::string& lockDirectory() const { return lockDir_; }

private:
    UMockdevTestbed* testbed_ = nullptr;
    std::string lockDir_;
};

class EmulatedFtdi {
public:
    // Where it sits (bus, address, ttyNumber), then the chip's own
    // (Ft232rModel::Config), flat so that a test names only what it changes.
    struct Config {
        std::string serial = "PCF25A01";
        int bus = 1;
        int address = 2;     // its device number on the bus
        int ttyNumber = 0;   // /dev/ttyUSB<n>
        bool ttlCable = false;
        bool expander = true;  // a PCF8574 on the bus
        uint8_t expanderAddress = 0x20;
        uint8_t inputs = 0xFF;   // levels the outside world holds on its pins
        bool ctsOpen = false;    // CTS not connected: the pin reads as an open input
        bool sdaStuckLow = false;
        size_t history = 0;      // bus events the expander keeps, for events()
        int stallRequest = -1;   // a vendor request (0x00 reset ...) the chip refuses
    };

    // Adds the adapter to testbed (which must outlive it).
    EmulatedFtdi(UMockdevTestbed* testbed, Config config);
    explicit EmulatedFtdi(UMockdevTestbed* testbed) : EmulatedFtdi(testbed, Config{}) {}
    ~EmulatedFtdi();
    EmulatedFtdi(const EmulatedFtdi&) = delete;
    EmulatedFtdi& operator=(const EmulatedFtdi&) = delete;

    const std::string& serial() const { return config_.serial; }
    std::string ttyPath() const;   // /dev/ttyUSB0
    std::string byIdPath() const;  // its /dev/serial/by-id link

    // The chips behind the pins. A chip attached must outlive the adapter.
    void attach(platform::SimChip& chip);
    platform::SimPcf8574& expander() { return model_.expander(); }
    // The levels the outside world holds on the expander's pins from now on.
    void setInputs(uint8_t levels);
    // The expander's record of the bus (SimPcf8574::events).
    std::vector<std::string> events() const;

    // What went over the USB since the last clear (URBs).
    using Counts = Ft232rModel::Counts;
    Counts counts() const;
    void clearCounts();
    // Every transfer from now on completes no sooner than this after it was
    // submitted, as a round trip to a real adapter does; 0 ends that.
    void setTransferDelayUs(unsigned us);

    bool driverBound() const;  // the serial driver has the interface (the tty is there)
    bool claimed() const;      // a program has claimed the interface
    bool bitBang() const;      // in synchronous bit-bang mode
    uint8_t pins() const;      // the pins as they stand
    uint64_t bytePeriodNs() const;  // one bit-bang byte, from the baud rate set
    unsigned latencyMs() const;

    // Each byte of bit-bang mode, as it went out on the chip's byte clock.
    using Phase = Ft232rModel::Phase;
    std::vector<Phase> phases() const;
    void clearPhases();

private:
    struct Urb;
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    gboolean handle(UMockdevIoctlClient* client);
    void vanished(UMockdevIoctlClient* client);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* urbData);
    void reap(UMockdevIoctlClient* client);
    void control(Urb& urb);
    void pump(uint64_t now);
    std::string usbPath() const;
    void bindDriver(bool bound);

    Config config_;
    UMockdevTestbed* testbed_;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string node_;  // /dev/bus/usb/BBB/DDD
    std::string link_;  // its /dev/serial/by-id link in the testbed
    std::string root_;  // the testbed's root directory

    mutable std::mutex mutex_;  // the handler runs on umockdev's worker thread
    Ft232rModel model_;

    // URBs in flight in the chip (by the model's id for them), and done but not yet reaped.
    std::map<uint64_t, std::unique_ptr<Urb>> flying_;
    std::deque<std::unique_ptr<Urb>> done_;
    uint64_t nextId_ = 1;
    UMockdevIoctlClient* claimedBy_ = nullptr;
    bool driverBound_ = true;
    unsigned delayUs_ = 0;
};

}  // namespace ftdi_test
