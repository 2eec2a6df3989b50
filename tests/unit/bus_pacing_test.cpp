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

// Notes when each access reached the port; the answer is always "acknowledged".
class TimedPort final : public platform::PortIo {
public:
    struct Access {
        uint64_t us;
        uint16_t address;
        bool write;
    };
    void out(uint16_t address, uint8_t) override { log.push_back({platform::MonotonicMicros(), address, true}); }
    uint8_t in(uint16_t address) override {
        log.push_back({platform::MonotonicMicros(), address, false});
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
    ExpanderRead();
    LinesOn();  // the break bit is no bus line: it is not held back
    platform::Install(nullptr, nullptr);

    ASSERT_EQ(port.log.back().address, 0x3FB);
    uint64_t lastChange = 0;
    bool changed = false;
    for (size_t i = 0; i < port.log.size(); ++i) {
        const TimedPort::Access& a = port.log[i];
        if (a.address == 0x3FB) continue;
        if (changed) {
            // Measured between arrivals: on a port that costs nothing a write
            // returns as it arrives, so this is the phase the bus sees.
            EXPECT_GE(a.us - lastChange, 5u) << "access " << i << (a.write ? " (line change)" : " (status read)");
        }
        if (a.write) {
            lastChange = a.us;
            changed = true;
        }
    }
}

}  // namespace
