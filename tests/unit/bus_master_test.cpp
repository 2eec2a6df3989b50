// SPDX-License-Identifier: MIT
// The bus master's line codes and its no-answer reactions, on a port with
// nothing on it whose CTS is held clear (everything answers) or set (nothing does).
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/no_answer.h"
#include "lib/port.h"
#include "lib/screen.h"
#include "lib/session.h"
#include "platform/console/console.h"
#include "base/program_end.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "support/harness.h"

namespace {

using platform::RecordingPort;

// The port traffic as text: a modem-control write is its code, a status
// read is "r", a line-control write "L" and its value; anything else "?".
std::string Traffic(const std::vector<RecordingPort::Access>& log, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < log.size(); ++i) {
        const auto& a = log[i];
        if (a.write && a.address == 0x3FC) s += static_cast<char>('0' + a.value);
        else if (!a.write && a.address == 0x3FE) s += 'r';
        else if (a.write && a.address == 0x3FB) s += "L" + std::to_string(a.value);
        else s += '?';
    }
    return s;
}

std::string NoBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

// start (with its read of CTS while SDA is low); each bit d as d, d+2, d;
// the acknowledge clock 1 3 read 1; stop.
const std::string kWrite55 = NoBlanks(
    "2r0"
    " 020 131 020 020 020 020 020 020  13r1"   // 0x40
    " 020 131 020 131 020 131 020 131  13r1"   // 0x55
    " 023");
const std::string kRead = NoBlanks(
    "2r0"
    " 020 131 020 020 020 020 020 131  13r1"   // 0x41
    "1 3r1 3r1 3r1 3r1 3r1 3r1 3r1 3r1"        // eight clocks, data released
    " 131"                                      // no acknowledge
    " 023");

TEST(BusMaster, ExpanderWriteSendsAddressDataAndStopInClockPulses) {
    RecordingPort port;
    bool answered = false;
    auto r = platform::RunFlow([&] {
        PortBase = 0x3F8;
        answered = ExpanderWrite(0x55);
    }, port, {});
    EXPECT_EQ(r.exitCode, 0) << platform::Dump(r.screen);
    EXPECT_EQ(Traffic(port.log), kWrite55);
    EXPECT_TRUE(answered) << "CTS clear: both bytes acknowledged";
}

TEST(BusMaster, ExpanderReadClocksEightBitsThenNoAck) {
    RecordingPort port;
    auto r = platform::RunFlow([&] {
        PortBase = 0x3F8;
        ExpanderRead();
    }, port, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Traffic(port.log), kRead);
}

TEST(BusMaster, CtsDecidesTheAcknowledgeOfEveryByte) {
    struct Case {
        const char* name;
        uint8_t status;              // what every status read returns
        NoAnswerHandler reaction;
        bool answered;
        uint8_t read;
        std::vector<std::string> rows;  // the screen from row 1
    };
    const Case cases[] = {
        {"CTS clear, stop reaction", 0, StopOnNoAnswer, true, 0x00, {}},
        {"CTS clear, report reaction", 0, ReportNoAnswer, true, 0x00, {}},
        {"CTS clear, no reaction", 0, nullptr, true, 0x00, {}},
        // One message per unanswered byte; the read's joins the write still collecting.
        {"CTS and DSR set, report reaction", platform::kMsrCts | platform::kMsrDsr, ReportNoAnswer, false, 0xFF,
         {"IO neodpovida", "IO neodpovida", "Vstup : IO neodpovida", "255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPort port;
        port.statusValue = c.status;
        bool written = !c.answered, addressed = !c.answered;
        auto r = platform::RunFlow([&] {
            PortBase = 0x3F8;
            NoAnswerReaction = c.reaction;
            written = ExpanderWrite(0x55);
            WriteLineWith("Vstup : ", [&] { return ExpanderRead(&addressed); });
        }, port, {});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(written, c.answered);
        EXPECT_EQ(addressed, c.answered);
        std::vector<std::string> rows{c.rows};
        if (rows.empty()) rows = {"Vstup : " + std::to_string(c.read)};
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string row = r.screen.rowText(static_cast<int>(i) + 1);
            row.erase(row.find_last_not_of(' ') + 1);
            EXPECT_EQ(row, rows[i]) << platform::Dump(r.screen);
        }
        // Both transactions ran on to their stop condition as if answered.
        EXPECT_EQ(Traffic(port.log), kWrite55 + kRead);
    }
}

TEST(BusMaster, ACtsThatReadsSdaHighAtTheStartFailsTheTransactionBeforeAnyByte) {
    RecordingPort port;
    port.statusValue = platform::kMsrCts;  // SDA high whatever the master does: CTS behind, or stuck
    std::optional<BusFault> fault;
    auto r = platform::RunFlow([&] {
        PortBase = 0x3F8;
        try {
            ExpanderWrite(0x55);
        } catch (const BusError& e) {
            fault = e.fault();
        }
    }, port, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(fault, BusFault::CtsLag) << "without a reaction the bus says why it cannot be trusted";
    EXPECT_EQ(Traffic(port.log), "2r0023") << "a START and a STOP: no byte is sent";
}

// A terminal that remembers what the screen and the port showed when the
// tool first waited for a key, then delivers one key.
class SnapshotTerminal final : public platform::Terminal {
public:
    explicit SnapshotTerminal(const RecordingPort& port) : port_(port) {}
    void present(const platform::ScreenModel& screen) override { shown = screen; }
    void pump(int timeoutMs, platform::KeyEvents& events) override {
        if (timeoutMs >= 0) return;
        if (waited) throw std::runtime_error("a second wait for a key");
        waited = true;
        atWait = shown;
        trafficAtWait = port_.log.size();
        events.key(platform::KeyCode::Char('x'));
    }
    void delay(int, platform::KeyEvents&) override {}
    void restore() override {}

    platform::ScreenModel shown;
    platform::ScreenModel atWait;
    size_t trafficAtWait = 0;
    bool waited = false;

private:
    const RecordingPort& port_;
};

TEST(BusMaster, StopReactionEndsAtTheFirstUnansweredByte) {
    struct Case {
        const char* name;
        void (*transaction)();
        std::string sentBeforeWait;
    };
    const Case cases[] = {
        {"write", [] { ExpanderWrite(0x55); }, NoBlanks("2r0 020 131 020 020 020 020 020 020 13r")},
        {"read", [] { ExpanderRead(); }, NoBlanks("2r0 020 131 020 020 020 020 020 131 13r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPort port;
        port.statusValue = platform::kMsrCts;
        SnapshotTerminal terminal(port);
        bool keyLeftQueued = false;
        uint8_t attributeAtEnd = 0;
        Session bus(port);
        const app::SessionResult session = app::RunSession(terminal, bus, [&] {
            PortBase = 0x3F8;
            NoAnswerReaction = StopOnNoAnswer;
            // A tool's screen, so that the restored cursor and colours show.
            HideCursor();
            SetBackgroundColour(7);
            SetTextColour(0);
            try {
                c.transaction();
            } catch (const platform::ProgramEnd&) {
                keyLeftQueued = KeyAvailable();
                attributeAtEnd = ThisSession().console().attribute();
                throw;
            }
        });
        EXPECT_EQ(session.exitCode, 0);
        ASSERT_TRUE(terminal.waited);
        const std::string atWait = platform::Dump(terminal.atWait);
        EXPECT_EQ(terminal.atWait.rowText(1).substr(0, 14), "IO neodpovida ") << atWait;
        EXPECT_EQ(terminal.atWait.rowText(2).substr(0, 35), "Pokracuj stiskem libovolne klavesy ") << atWait;
        EXPECT_EQ(terminal.atWait.rowText(3), std::string(80, ' ')) << atWait;
        // Lines at code 3 while the message waits; then only the lines go off.
        EXPECT_EQ(Traffic(port.log, 0).substr(0, terminal.trafficAtWait), c.sentBeforeWait);
        EXPECT_EQ(Traffic(port.log, terminal.trafficAtWait), "0L0");
        EXPECT_TRUE(keyLeftQueued) << "the key stays in the keyboard queue";
        const platform::ScreenModel& end = session.screen;
        EXPECT_EQ(end.rowText(1), std::string(80, ' '));
        EXPECT_TRUE(end.cursorVisible());
        EXPECT_EQ(attributeAtEnd, end.startupAttr);
    }
}

}  // namespace
