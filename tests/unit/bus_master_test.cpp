// The bus master's line codes and its no-answer reactions, on a port with
// nothing on it whose CTS is held clear (everything answers) or set (nothing does).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "lib/screen.h"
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

// start; each bit d as d, d+2, d; the acknowledge clock 1 3 read 1; stop.
const std::string kWrite55 = NoBlanks(
    "20"
    " 020 131 020 020 020 020 020 020  13r1"   // 0x40
    " 020 131 020 131 020 131 020 131  13r1"   // 0x55
    " 023");
const std::string kRead = NoBlanks(
    "20"
    " 020 131 020 020 020 020 020 131  13r1"   // 0x41
    "1 3r1 3r1 3r1 3r1 3r1 3r1 3r1 3r1"        // eight clocks, data released
    " 131"                                      // no acknowledge
    " 023");

// A flow's result handed out of the flow, which takes no arguments.
uint8_t g_readValue = 0;

TEST(BusMaster, ExpanderWriteSendsAddressDataAndStopInClockPulses) {
    RecordingPort port;
    auto r = platform::RunFlow(+[] {
        PortBase = 0x3F8;
        ExpanderWrite(0x55);
    }, port, {});
    EXPECT_EQ(r.exitCode, 0) << platform::Dump(r.screen);
    EXPECT_EQ(Traffic(port.log), kWrite55);
}

TEST(BusMaster, ExpanderReadClocksEightBitsThenNoAck) {
    RecordingPort port;
    auto r = platform::RunFlow(+[] {
        PortBase = 0x3F8;
        g_readValue = ExpanderRead();
    }, port, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Traffic(port.log), kRead);
}

TEST(BusMaster, CtsAlwaysClearCountsEveryByteAsAnswered) {
    for (NoAnswer reaction : {NoAnswer::Stop, NoAnswer::Report}) {
        RecordingPort port;
        port.statusValue = 0;
        static NoAnswer s_reaction;
        s_reaction = reaction;
        auto r = platform::RunFlow(+[] {
            PortBase = 0x3F8;
            NoAnswerReaction = s_reaction;
            ExpanderWrite(0x55);
            g_readValue = ExpanderRead();
        }, port, {});
        SCOPED_TRACE(reaction == NoAnswer::Stop ? "stop" : "report");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(g_readValue, 0);
        EXPECT_EQ(r.screen.rowText(1).find("IO neodpovida"), std::string::npos) << platform::Dump(r.screen);
        EXPECT_EQ(Traffic(port.log), kWrite55 + kRead);
    }
}

TEST(BusMaster, ReportReactionWritesOneLinePerUnansweredByteAndRunsOn) {
    RecordingPort port;
    port.statusValue = platform::kMsrCts | platform::kMsrDsr;  // other status bits do not matter
    auto r = platform::RunFlow(+[] {
        PortBase = 0x3F8;
        NoAnswerReaction = NoAnswer::Report;
        ExpanderWrite(0x55);  // two unanswered bytes
        // The message joins a write that is still collecting, after its items.
        Con().beginWrite();
        Con().putText("Vstup : ");
        g_readValue = ExpanderRead();  // only the address byte is checked
        Con().putNumber(g_readValue);
        Con().endWrite(true);
    }, port, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(g_readValue, 255);
    const std::string dump = platform::Dump(r.screen);
    EXPECT_EQ(r.screen.rowText(1).substr(0, 14), "IO neodpovida ") << dump;
    EXPECT_EQ(r.screen.rowText(2).substr(0, 14), "IO neodpovida ") << dump;
    EXPECT_EQ(r.screen.rowText(3).substr(0, 22), "Vstup : IO neodpovida ") << dump;
    EXPECT_EQ(r.screen.rowText(4).substr(0, 4), "255 ") << dump;
    // Both transactions ran on to their stop condition as if answered.
    EXPECT_EQ(Traffic(port.log), kWrite55 + kRead);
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
        {"write", [] { ExpanderWrite(0x55); }, NoBlanks("20 020 131 020 020 020 020 020 020 13r")},
        {"read", [] { g_readValue = ExpanderRead(); }, NoBlanks("20 020 131 020 020 020 020 020 131 13r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPort port;
        port.statusValue = platform::kMsrCts;
        SnapshotTerminal terminal(port);
        platform::Console console(terminal);
        platform::Install(&console, &port);
        PortBase = 0x3F8;
        NoAnswerReaction = NoAnswer::Stop;
        // A tool's screen, so that the restored cursor and colours show.
        HideCursor();
        Con().setBackgroundColour(7);
        Con().setTextColour(0);
        int exitCode = -1;
        try {
            c.transaction();
        } catch (const platform::ProgramEnd& end) {
            exitCode = end.exitCode;
        }
        platform::Install(nullptr, nullptr);

        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(terminal.waited);
        const std::string atWait = platform::Dump(terminal.atWait);
        EXPECT_EQ(terminal.atWait.rowText(1).substr(0, 14), "IO neodpovida ") << atWait;
        EXPECT_EQ(terminal.atWait.rowText(2).substr(0, 35), "Pokracuj stiskem libovolne klavesy ") << atWait;
        EXPECT_EQ(terminal.atWait.rowText(3), std::string(80, ' ')) << atWait;
        // Lines at code 3 while the message waits; then only the lines go off.
        EXPECT_EQ(Traffic(port.log, 0).substr(0, terminal.trafficAtWait), c.sentBeforeWait);
        EXPECT_EQ(Traffic(port.log, terminal.trafficAtWait), "0L0");
        EXPECT_TRUE(console.keyAvailable()) << "the key stays in the keyboard queue";
        const platform::ScreenModel& end = console.screen();
        EXPECT_EQ(end.rowText(1), std::string(80, ' '));
        EXPECT_TRUE(end.cursorVisible());
        EXPECT_EQ(console.attribute(), end.startupAttr);
    }
}

}  // namespace
