// SPDX-License-Identifier: MIT
// The bus master of an FTDI adapter in synchronous bit-bang mode: the line
// states the bit-banger would set one register write at a time go out as
// one stream, a byte per phase, and the acknowledges and data bits are
// decoded from the pins the chip read back. A transfer is one stream (split
// only where what follows depends on what came back: a block read's
// count), so a byte nobody acknowledged does not stop the stream there: the
// rest of it goes out as built, the STOP at its end, and the result names
// the byte, as on every master. The steps each go out as a short exchange
// of their own, so a tool's reaction to a missing acknowledge still comes
// at that acknowledge, with the clock high.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bus_master.h"
#include "base/clock.h"
#include "platform/ftdi/ftdi_adapter.h"
#include "platform/serial/line_recorder.h"

namespace platform::ftdi {

class FtdiMaster final : public BusMaster {
public:
    // settleUs: each sampled state is held that much longer before the
    // chip reads it (--settle), on top of its phase.
    FtdiMaster(std::shared_ptr<FtdiAdapter> adapter, Clock& clock, unsigned settleUs);

    // Where the streams' line states and samples are recorded (the trace),
    // with their times from the byte clock; nullptr: nowhere.
    void setRecorder(LineRecorder* recorder) { recorder_ = recorder; }

    void start() override;
    void repeatedStart() override;
    void stop() override;
    bool sendByte(uint8_t b) override;
    void endAcknowledge() override;
    uint8_t receiveByte() override;
    void answer(bool ack) override;
    TransferResult transfer(std::vector<BusMessage>& messages) override;

    class Stream;

private:
    Stream begin();
    // Sends the stream: with its samples read back (exchange) or left in the
    // chip (nothing of it is read). Returns the pins each byte left.
    std::vector<uint8_t> send(const Stream& stream, bool readBack);
    bool sdaHigh(uint8_t pins) const;

    std::shared_ptr<FtdiAdapter> adapter_;
    Clock& clock_;
    size_t holdBytes_;
    LineRecorder* recorder_ = nullptr;
    uint64_t streamEndNs_ = 0;  // where the last stream's byte clock ended
};

}  // namespace platform::ftdi
