// SPDX-License-Identifier: MIT
// The default bus master: each step bit by bit on the serial port's
// modem-control lines, one line change per write of a line code to the
// modem control register (bit 0 DTR = SDA, bit 1 RTS = SCL); the data line
// is read back as CTS in the modem status register. Every access goes
// through the session's PortBase and its checks.
#pragma once

#include "base/bus_master.h"

class BitBangMaster final : public BusMaster {
public:
    void start() override;
    void repeatedStart() override;
    void stop() override;
    bool sendByte(uint8_t b) override;
    void endAcknowledge() override;
    uint8_t receiveByte() override;
    void answer(bool ack) override;
    bool ctsLagged() const override { return lagged_; }

private:
    bool lagged_ = false;
};
