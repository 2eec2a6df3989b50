// The line trace: wires, levels and timestamps of the dump, and that it is
// complete however the run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/bus.h"
#include "lib/port.h"
#include "platform/serial/backends.h"
#include "platform/program_end.h"
#include "platform/serial/sim_fixture.h"
#include "support/harness.h"

namespace {

struct Dump {
    std::vector<std::string> wires;  // in declaration order
    std::string changes;             // "#t name=level ..." one timestamp a line
};

// Reads back the dump in terms of wire names, one timestamp a line.
Dump ReadDump(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    Dump d;
    std::map<std::string, std::string> names;
    std::string token;
    bool body = false;
    while (all >> token) {
        if (!body) {
            if (token == "$var") {
                std::string type, width, id, name;
                all >> type >> width >> id >> name;
                names[id] = name;
                d.wires.push_back(name);
            } else if (token == "$enddefinitions") {
                body = true;
            }
            continue;
        }
        if (token == "$end" || token == "$dumpvars") continue;
        if (token[0] == '#') {
            if (!d.changes.empty()) d.changes += '\n';
            d.changes += token;
        } else {
            d.changes += ' ' + names[token.substr(1)] + '=' + token[0];
        }
    }
    return d;
}

std::string TempPath(const std::string& name) { return testing::TempDir() + name; }

TEST(Trace, RecordsTheLinesAsDrivenWithTheGivenClock) {
    const std::string path = TempPath("trace_lines.vcd");
    platform::RecordingPort port;
    uint64_t now = 7000;  // the dump starts at 0 whatever the clock says
    {
        auto traced = platform::MakeTracingPort(port, path, [&] { return now; });
        platform::RunFlow([&] {
            PortBase = 0x2F8;
            now += 10;
            LinesOff();
            now += 10;
            LinesOn();
            now += 10;
            port.statusValue = platform::kMsrCts;
            PortRead(6);
            now += 5;
            PortRead(6);  // unchanged: nothing recorded
            BusIdle();    // unchanged as well
            now += 5;
            port.statusValue = platform::kMsrDsr;  // CTS clear, another line set
            PortRead(6);
            now += 10;
            BusStart();
            now += 3;
        }, *traced, {});
    }
    const Dump d = ReadDump(path);
    EXPECT_EQ(d.wires, (std::vector<std::string>{"dtr", "rts", "txd", "cts", "sda", "scl"}));
    EXPECT_EQ(d.changes,
              "#0 dtr=x rts=x txd=x cts=x sda=x scl=x\n"  // nothing is known of real lines before they are driven
              "#10 dtr=0 sda=0 rts=0 scl=0 txd=1\n"
              "#20 dtr=1 sda=1 rts=1 scl=1 txd=0\n"  // sda: what CTS read while the clock was high
              "#30 cts=1\n"
              "#40 cts=0\n"
              "#50 dtr=0 sda=0 rts=0 scl=0\n"  // BusStart's two writes come at the same time here
              "#53");                          // where the recording ended
    std::remove(path.c_str());
}

TEST(Trace, ShowsTheBusLinesOfTheSimulatedFixture) {
    const std::string path = TempPath("trace_bus.vcd");
    platform::SimFixture fixture;
    {
        auto traced = platform::MakeTracingPort(fixture, path, [&] { return fixture.nowUs(); }, &fixture);
        platform::RunFlow([] {
            PortBase = 0x3F8;
            BusIdle();
            ExpanderWrite(0x01);
        }, *traced, {});
    }
    const Dump d = ReadDump(path);
    EXPECT_EQ(d.wires, (std::vector<std::string>{"dtr", "rts", "txd", "cts", "sda", "scl"}));
    std::istringstream lines(d.changes);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "#0 dtr=0 rts=0 txd=1 cts=x sda=0 scl=0") << "the fixture's lines are known from the start";
    // At each acknowledge the expander holds SDA low while DTR is high.
    std::map<std::string, char> level;
    bool held = false;
    int acks = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream changes(line);
        std::string change;
        changes >> change;  // the timestamp
        while (changes >> change) level[change.substr(0, change.size() - 2)] = change.back();
        const bool nowHeld = level["dtr"] == '1' && level["sda"] == '0';
        if (nowHeld && !held) ++acks;
        held = nowHeld;
    }
    EXPECT_EQ(acks, 2) << d.changes;
    std::remove(path.c_str());
}

TEST(Trace, AFileThatCannotBeCreatedIsNamedWithTheReason) {
    platform::RecordingPort port;
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent-dir/run.vcd", "No such file or directory"},
        {testing::TempDir(), "Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            auto traced = platform::MakeTracingPort(port, c.path, [] { return uint64_t{0}; });
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(port.log.empty());
}

// Refuses to raise the lines, as a port that was unplugged would.
class FailingPort final : public platform::PortIo {
public:
    void out(uint16_t, uint8_t value) override {
        if (value == 0x03) throw platform::PortFailure("unplugged");
    }
    uint8_t in(uint16_t) override { return 0; }
};

TEST(Trace, IsCompleteWhenTheRunEndsByAnException) {
    const std::string path = TempPath("trace_failure.vcd");
    FailingPort port;
    uint64_t now = 0;
    {
        auto traced = platform::MakeTracingPort(port, path, [&] { return now; });
        auto r = platform::RunFlow([&] {
            PortBase = 0x3F8;
            now = 10;
            LinesOff();
            now = 20;
            BusIdle();
        }, *traced, {});
        EXPECT_EQ(r.failure, "unplugged") << "the failure came through";
        EXPECT_EQ(r.exitCode, 1);
    }
    // The refused write is not shown as a line change.
    EXPECT_EQ(ReadDump(path).changes,
              "#0 dtr=x rts=x txd=x cts=x sda=x scl=x\n"
              "#10 dtr=0 sda=0 rts=0 scl=0 txd=1\n"
              "#20");
    std::remove(path.c_str());
}

}  // namespace
