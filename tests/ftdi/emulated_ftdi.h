// SPDX-License-Identifier: MIT
// An emulated FTDI FT232R USB serial adapter, for the FTDI backend's tests
// and benchmarks: a USB device in a umockdev testbed (its sysfs device,
// interface and tty, and its usbfs node), whose usbfs ioctls are answered
// here as the kernel and the chip would answer them: the descriptors, the
// serial driver's detach and attach, the claim of the interface (one
// program at a time), the chip's vendor requests, and the bulk transfers of
// synchronous bit-bang mode with the chip's rules: a 128-byte transmit and
// a 256-byte receive buffer, the pins read just before each byte is put
// out, 64-byte packets of two status bytes and 62 samples, a packet short
// of full sent only once the latency timer runs out, and bytes clocked at
// sixteen times the baud rate set.
//
// Behind the pins hangs the simulated bus, wired as the fixture is to a
// serial port: D4 (DTR#) holds SDA, D2 (RTS#) SCL, D3 (CTS#) reads SDA, each
// inverted by an RS-232 cable's transceiver (released SDA and high SCL are
// D4 = D2 = 0, SDA high reads D3 = 0) unless the cable is a TTL one. The
// pins are written out here on their own, not taken from the code under
// test, so a fault in its pin table shows.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <umockdev.h>

#include "sim/sim_bus.h"
#include "sim/sim_clock.h"
#include "sim/sim_pcf8574.h"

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
    platform::SimPcf8574& expander() { return *expander_; }
    // The levels the outside world holds on the expander's pins from now on.
    void setInputs(uint8_t levels);
    // The expander's record of the bus (SimPcf8574::events).
    std::vector<std::string> events() const;

    // What went over the USB since the last clear.
    struct Counts {
        unsigned bulkOut = 0;   // bulk transfers to the chip (URBs)
        unsigned bulkIn = 0;    // bulk transfers from it
        unsigned control = 0;   // control transfers
        size_t bytesOut = 0;    // bytes sent in bit-bang mode
    };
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
    struct Phase {
        uint64_t ns;   // monotonic time
        uint8_t pins;  // the outputs it set
    };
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
    void clockByte(uint8_t byte, uint64_t now);
    uint8_t readPins() const;
    void drive();
    std::string usbPath() const;
    void bindDriver(bool bound);

    Config config_;
    UMockdevTestbed* testbed_;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string node_;  // /dev/bus/usb/BBB/DDD
    std::string link_;  // its /dev/serial/by-id link in the testbed
    std::string root_;  // the testbed's root directory

    mutable std::mutex mutex_;  // the handler runs on umockdev's worker thread
    platform::SimClock clock_;
    platform::SimBus bus_;
    std::unique_ptr<platform::SimPcf8574> expander_;
    uint64_t startNs_;

    // URBs in flight to the chip, from it, and done but not yet reaped.
    std::deque<std::unique_ptr<Urb>> outs_, ins_, done_;
    UMockdevIoctlClient* claimedBy_ = nullptr;
    bool driverBound_ = true;

    // The chip.
    bool bitBang_ = false;
    uint8_t direction_ = 0;   // output pins in bit-bang mode
    uint8_t latch_ = 0;       // bit-bang outputs; the latch starts at 0
    bool dtr_ = false, rts_ = false, break_ = false;  // serial mode's lines
    unsigned baudValue_ = 0x4138, baudIndex_ = 0;     // 9600 baud, as at power-up
    unsigned latencyMs_ = 16;
    std::deque<uint8_t> transmit_;  // the transmit buffer
    struct Sample {
        uint8_t pins;
        uint64_t ns;  // when the chip read it
    };
    std::deque<Sample> receive_;  // the receive buffer
    uint64_t chipNs_ = 0;         // the byte clock: when the last byte went out
    uint64_t lastPacketNs_ = 0;   // when the last packet went in; the latency timer runs from there

    Counts counts_;
    unsigned delayUs_ = 0;
    std::vector<Phase> phases_;
};

}  // namespace ftdi_test
