// Bus pacing on a port that costs nothing: no clock phase, and no setup or
// hold around START and STOP, is shorter than the expander's 5 us.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "platform/backends.h"
#include "platform/system.h"

namespace {

// Notes when each access reached the port; every byte counts as acknowledged.
class TimedPort final : public platform::PortIo {
public:
    struct Access {
        uint64_t us;
        uint16_t address;
        uint8_t value;
    };
    void out(uint16_t address, uint8_t value) override {
        log.push_back({platform::MonotonicMicros(), address, value});
    }
    uint8_t in(uint16_t address) override {
        log.push_back({platform::MonotonicMicros(), address, 0});
        return 0;
    }
    std::vector<std::string> status() const override { return {"inner"}; }
    std::vector<Access> log;
};

TEST(BusPacing, NoPhaseOfATransactionIsShorterThanFiveMicroseconds) {
    TimedPort port;
    auto paced = platform::MakePacedPort(port);
    EXPECT_EQ(paced->status(), port.status());
    platform::Install(nullptr, paced.get());
    PortBase = 0x3F8;
    BusIdle();
    ExpanderWrite(0x55);
    ExpanderWrite(0xAA);
    ExpanderRead();
    LinesOn();  // the break bit is no bus line: it is not held back
    platform::Install(nullptr, nullptr);
    ASSERT_EQ(port.log.back().address, 0x3FB);

    // Times are of arrivals: on a port that costs nothing a write returns
    // as it arrives, so they are the phases the bus sees.
    int lines = -1;
    uint64_t phaseStart = 0;  // the last clock edge, START or STOP
    uint64_t dataChange = 0;  // the last data change while the clock was low
    for (size_t i = 0; i < port.log.size(); ++i) {
        const TimedPort::Access& a = port.log[i];
        const std::string where = "access " + std::to_string(i);
        if (a.address == 0x3FE) {
            EXPECT_GE(a.us - phaseStart, 5u) << where << ": SDA sampled too early";
            continue;
        }
        if (a.address != 0x3FC) continue;
        if (lines < 0) {
            lines = a.value;
            phaseStart = dataChange = a.us;
            continue;
        }
        const bool clockEdge = ((a.value ^ lines) & 2) != 0;
        const bool dataEdge = ((a.value ^ lines) & 1) != 0;
        const bool clockHigh = (lines & 2) != 0;
        if (clockEdge) {
            EXPECT_GE(a.us - phaseStart, 5u) << where << ": clock phase";
            EXPECT_GE(a.us - dataChange, 1u) << where << ": data setup";
        } else if (dataEdge && clockHigh) {
            EXPECT_GE(a.us - phaseStart, 5u) << where << (a.value & 1 ? ": STOP setup" : ": START setup");
        }
        if (clockEdge || (dataEdge && clockHigh)) phaseStart = a.us;
        else if (dataEdge) dataChange = a.us;
        lines = a.value;
    }
}

}  // namespace
