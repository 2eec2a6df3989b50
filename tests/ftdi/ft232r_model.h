// SPDX-License-Identifier: MIT
// The FT232R chip as its USB host sees it, with the simulated bus behind
// its pins: the one model of the chip that every emulated adapter serves
// (under umockdev in this process, over usb-redir to a virtual PC). It
// answers the descriptors and the chip's vendor requests, and runs the bulk
// transfers of synchronous bit-bang mode with the chip's rules: a 128-byte
// transmit and a 256-byte receive buffer, the pins read just before each
// byte is put out, 64-byte packets of two status bytes and 62 samples, a
// packet short of full sent only once the latency timer runs out, and bytes
// clocked at sixteen times the baud rate set.
//
// Behind the pins hangs the simulated bus, wired as the fixture is to a
// serial port: D4 (DTR#) holds SDA, D2 (RTS#) SCL, D3 (CTS#) reads SDA, each
// inverted by an RS-232 cable's transceiver (released SDA and high SCL are
// D4 = D2 = 0, SDA high reads D3 = 0) unless the cable is a TTL one. The
// pins are written out here on their own, not taken from the code under
// test, so a fault in its pin table shows.
//
// Not thread-safe: whoever serves it holds its own lock around every call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_clock.h"
#include "sim/sim_pcf8574.h"

namespace ftdi_test {

class Ft232rModel {
public:
    struct Config {
        std::string serial = "PCF25A01";
        bool ttlCable = false;
        bool expander = true;  // a PCF8574 on the bus
        uint8_t expanderAddress = 0x20;
        uint8_t inputs = 0xFF;   // levels the outside world holds on its pins
        bool ctsOpen = false;    // CTS not connected: the pin reads as an open input
        bool sdaStuckLow = false;
        size_t history = 0;      // bus events the expander keeps, for events()
        int stallRequest = -1;   // a vendor request (0x00 reset ...) the chip refuses
    };

    static constexpr uint8_t kOutEndpoint = 0x02, kInEndpoint = 0x81;
    static constexpr uint16_t kVendor = 0x0403, kProduct = 0x6001;
    static constexpr size_t kPacket = 64;

    explicit Ft232rModel(Config config);
    ~Ft232rModel();
    Ft232rModel(const Ft232rModel&) = delete;
    Ft232rModel& operator=(const Ft232rModel&) = delete;

    const Config& config() const { return config_; }
    // The device descriptor, and the configuration's with its interface and
    // both bulk endpoints, as GET_DESCRIPTOR answers them.
    static const std::vector<uint8_t>& DeviceDescriptor();
    static const std::vector<uint8_t>& ConfigurationDescriptor();

    // A control transfer on endpoint 0: the setup packet's fields, and its
    // data (up to length bytes, to the chip or from it). The bytes answered,
    // or nullopt for a stall.
    std::optional<size_t> control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                  size_t length);

    // A bulk transfer submitted to an endpoint, in the caller's buffer
    // (which stays until the transfer is done or taken back). It counts as
    // one transfer at once; the bytes move when pump() runs.
    void submitBulk(uint8_t endpoint, uint64_t id, uint8_t* bytes, size_t length);
    // The chip's work up to now (monotonic time): bytes from the transfers
    // out into its transmit buffer, through the pins (in bit-bang mode only
    // while its receive buffer has room for their samples), and the samples
    // into the transfers in. Each transfer it finishes goes to done with
    // the bytes it carried, in the order they finished.
    void pump(uint64_t nowNs, const std::function<void(uint64_t id, size_t actual)>& done);
    // A transfer not yet done taken back: the bytes it carried so far, or
    // nullopt when there is no such transfer in flight.
    std::optional<size_t> cancel(uint64_t id);
    // A transfer in waits for samples or for the latency timer.
    bool inWaiting() const { return !ins_.empty(); }

    // The chips behind the pins. A chip attached must outlive the model.
    void attach(platform::SimChip& chip) { bus_.attach(chip); }
    platform::SimPcf8574& expander() { return *expander_; }
    void setInputs(uint8_t levels) { expander_->setInputs(levels); }
    std::vector<std::string> events() const;

    // What went over the USB since the last clear.
    struct Counts {
        unsigned bulkOut = 0;   // bulk transfers to the chip
        unsigned bulkIn = 0;    // bulk transfers from it
        unsigned control = 0;   // control transfers
        size_t bytesOut = 0;    // bytes sent in bit-bang mode
    };
    const Counts& counts() const { return counts_; }
    void clearCounts() { counts_ = {}; }

    bool bitBang() const { return bitBang_; }
    uint8_t pins() const { return readPins(); }  // the pins as they stand
    uint64_t bytePeriodNs() const;               // one bit-bang byte, from the baud rate set
    unsigned latencyMs() const { return latencyMs_; }

    // Each byte of bit-bang mode, as it went out on the chip's byte clock.
    struct Phase {
        uint64_t ns;   // monotonic time
        uint8_t pins;  // the outputs it set
    };
    const std::vector<Phase>& phases() const { return phases_; }
    void clearPhases() { phases_.clear(); }

private:
    struct Transfer {
        uint64_t id;
        uint8_t* bytes;
        size_t length;
        size_t offset = 0;  // bytes taken (out) or filled (in)
    };
    void clockByte(uint8_t byte, uint64_t now);
    uint8_t readPins() const;
    void drive();

    Config config_;
    platform::SimClock clock_;
    platform::SimBus bus_;
    std::unique_ptr<platform::SimPcf8574> expander_;
    uint64_t startNs_;

    std::deque<Transfer> outs_, ins_;  // in flight, to the chip and from it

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
    std::vector<Phase> phases_;
};

}  // namespace ftdi_test
