// SPDX-License-Identifier: MIT
// An FT232R given to a virtual PC over usb-redir: QEMU's usb-redir device
// connects to a unix socket this listens on, and the usbredir protocol's
// device side is answered here from the chip's model (tests/ftdi/
// ft232r_model.h) with the simulated bus behind its pins, so the guest's
// kernel finds, enumerates and drives the very chip the umockdev tests use.
// Served from a thread of its own, to the one guest that connects.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ftdi/ft232r_model.h"

namespace vm_test {

class RedirectedFtdi {
public:
    // Listens on socketPath at once (QEMU connects as it starts). Throws
    // std::runtime_error naming the socket and why it cannot listen.
    RedirectedFtdi(std::string socketPath, ftdi_test::Ft232rModel::Config config);
    ~RedirectedFtdi();
    RedirectedFtdi(const RedirectedFtdi&) = delete;
    RedirectedFtdi& operator=(const RedirectedFtdi&) = delete;

    const std::string& socketPath() const { return path_; }
    // QEMU's options for a USB port with this adapter on it.
    std::vector<std::string> qemuArgs() const;

    // A chip behind the pins, before the guest starts; it must outlive this.
    void attach(platform::SimChip& chip);
    // Ends the service: the chips are left as the guest left them.
    void stop();

    std::vector<std::string> events() const;  // the expander's record of the bus
    ftdi_test::Ft232rModel::Counts counts() const;
    bool bitBang() const;
    // The protocol's complaints, and what the guest asked that the chip does not do.
    std::string trouble() const;

private:
    struct Session;
    void serve();

    std::string path_;
    int listener_ = -1;
    mutable std::mutex mutex_;
    ftdi_test::Ft232rModel model_;
    std::string trouble_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vm_test
