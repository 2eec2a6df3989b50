// SPDX-License-Identifier: MIT
// The line trace: wires, levels and timestamps of the dump, and that it is
// complete however the run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/bus.h"
#include "lib/globals.h"
#include "lib/port.h"
#include "lib/screen.h"
#include "app/options.h"
#include "lib/session.h"
#include "app/port_stack.h"
#include "app/run_session.h"
#include "platform/serial/backends.h"
#include "base/program_end.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "support/vcd_reader.h"
#include "tools/pcfctl/pcfctl.h"

namespace {

// The dump's changes by wire name: "#t name=level ..." one timestamp a line.
std::string ChangesText(const platform::VcdDump& d) {
    std::string text;
    for (const platform::VcdDump::Step& step : d.steps) {
        if (!text.empty()) text += '\n';
        text += '#' + std::to_string(step.t);
        for (const auto& c : step.changes) text += ' ' + c.wire + '=' + c.level;
    }
    return text;
}

std::string TempPath(const std::string& name) { return testing::TempDir() + name; }

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A port whose device cannot be taken, as one in use by another program.
class RefusingPort final : public platform::PortIo {
public:
    void out(uint16_t, uint8_t) override { throw platform::PortFailure("in use"); }
    uint8_t in(uint16_t) override { throw platform::PortFailure("in use"); }
    void open(uint16_t) override { throw platform::PortFailure("in use"); }
    void idle() override {}
    void close() override {}
};

TEST(Trace, RecordsTheLinesAsDrivenWithTheGivenClock) {
    const std::string path = TempPath("trace_lines.vcd");
    platform::RecordingPort port;
    platform::HandClock clock(7000);
    uint64_t& now = clock.now;  // the dump starts at 0 whatever the clock says
    {
        auto traced = platform::MakeTracingPort(port, path, clock);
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
    const platform::VcdDump d = platform::ReadVcd(path);
    EXPECT_EQ(d.wires, (std::vector<std::string>{"dtr", "rts", "txd", "cts", "sda", "scl"}));
    EXPECT_EQ(ChangesText(d),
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
        auto traced = platform::MakeTracingPort(fixture, path, fixture.clock(), &fixture);
        platform::RunFlow([] {
            PortBase = 0x3F8;
            BusIdle();
            ExpanderWrite(0x01);
        }, *traced, {});
    }
    const platform::VcdDump d = platform::ReadVcd(path);
    EXPECT_EQ(d.wires, (std::vector<std::string>{"dtr", "rts", "txd", "cts", "sda", "scl"}));
    ASSERT_FALSE(d.steps.empty());
    EXPECT_EQ(ChangesText({d.wires, {d.steps.front()}}), "#0 dtr=0 rts=0 txd=1 cts=x sda=0 scl=0")
        << "the fixture's lines are known from the start";
    // At each acknowledge the expander holds SDA low while DTR is high.
    std::map<std::string, char> level;
    bool held = false;
    int acks = 0;
    for (const platform::VcdDump::Step& step : d.steps) {
        for (const auto& c : step.changes) level[c.wire] = c.level;
        const bool nowHeld = level["dtr"] == '1' && level["sda"] == '0';
        if (nowHeld && !held) ++acks;
        held = nowHeld;
    }
    EXPECT_EQ(acks, 2) << ChangesText(d);
    std::remove(path.c_str());
}

TEST(Trace, AFileThatCannotBeCreatedIsNamedWithTheReasonAtTheFirstAccess) {
    platform::RecordingPort port;
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent-dir/run.vcd", "No such file or directory"},
        {testing::TempDir(), "Is a directory"},
        {"/dev/full", "No space left on device"},  // opens, but takes not even the header
    };
    for (const Case& c : cases) {
        auto traced = platform::MakeTracingPort(port, c.path, platform::StoppedClock());
        try {
            traced->out(0x3FC, 0x00);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(port.log.empty()) << "a line was driven without its trace";
}

// A run that never reaches its port (a refused port, ESC at the prompt)
// leaves the file it was to trace into as it was, whichever way it ends.
TEST(Trace, TheFileIsCreatedOnlyWhenThePortIsTaken) {
    struct Case {
        const char* what;
        std::function<void(platform::PortIo&)> run;
    };
    const Case cases[] = {
        {"no access at all", [](platform::PortIo&) {}},
        {"a wait before any access", [](platform::PortIo& p) { p.idle(); }},
        {"the port refused at its opening", [](platform::PortIo& p) { EXPECT_ANY_THROW(p.out(0x3FC, 0x03)); }},
        {"closed without an access", [](platform::PortIo& p) { p.close(); }},
    };
    const std::string path = TempPath("trace_kept.vcd");
    for (const Case& c : cases) {
        std::ofstream(path) << "an earlier run's trace\n";
        {
            RefusingPort refusing;
            auto traced = platform::MakeTracingPort(refusing, path, platform::StoppedClock());
            c.run(*traced);
        }
        EXPECT_EQ(FileText(path), "an earlier run's trace\n") << c.what;
    }
    std::remove(path.c_str());
}

// Refuses to raise the lines, as a port that was unplugged would.
class FailingPort final : public platform::PortIo {
public:
    void idle() override {}
    void close() override {}
    void out(uint16_t, uint8_t value) override {
        if (value == 0x03) throw platform::PortFailure("unplugged");
    }
    uint8_t in(uint16_t) override { return 0; }
};

TEST(Trace, IsCompleteWhenTheRunEndsByAnException) {
    const std::string path = TempPath("trace_failure.vcd");
    FailingPort port;
    platform::HandClock clock(0);
    uint64_t& now = clock.now;
    {
        auto traced = platform::MakeTracingPort(port, path, clock);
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
    EXPECT_EQ(ChangesText(platform::ReadVcd(path)),
              "#0 dtr=x rts=x txd=x cts=x sda=x scl=x\n"
              "#10 dtr=0 sda=0 rts=0 scl=0 txd=1\n"
              "#20");
    std::remove(path.c_str());
}

}  // namespace

namespace {

bool LinesAreOff(const platform::SimFixture& f) { return !f.dtr() && !f.rts() && !f.txdSpace(); }

// A pipe to write the trace into, whose reader can go away: the next
// write-out then fails with a broken pipe.
class Pipe {
public:
    Pipe() {
        if (pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
        path_ = "/dev/fd/" + std::to_string(fds_[1]);
    }
    ~Pipe() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    const std::string& path() const { return path_; }
    void readerGone() {
        for (int& fd : fds_) ::close(std::exchange(fd, -1));  // the trace has its own descriptor
    }

private:
    int fds_[2] = {-1, -1};
    std::string path_;
};

// A disk that fills: files of this process take no more than bytes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
    }

private:
    rlimit saved_{};
};

// Transactions with a short delay after each, as a tool runs them; the
// trace is written out at each delay.
constexpr int kPasses = 2000;
int g_passes = 0;
void TransactionsWithDelays() {
    PortBase = 0x3F8;
    LinesOn();  // break on too, to see it switched off
    for (g_passes = 0; g_passes < kPasses; ++g_passes) {
        ExpanderWrite(static_cast<uint8_t>(g_passes));
        Delay(1);
    }
}

TEST(TraceFailure, EndsTheRunWithTheLinesOffAndTheFileOnAWholeLine) {
    struct Case {
        const char* name;
        bool fileSizeLimit;  // otherwise a pipe whose reader goes away
        const char* reason;
    };
    const Case cases[] = {
        {"the disk fills during the run", true, "File too large"},
        {"the pipe's reader went away", false, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        const std::string path = c.fileSizeLimit ? TempPath("trace_full.vcd") : pipe.path();
        platform::SimFixture fixture;
        platform::RunResult r;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit) limit.emplace(4096);
            auto traced = platform::MakeTracingPort(fixture, path, fixture.clock(), &fixture);
            traced->open(0x3F8);  // the file is opened with the port
            if (!c.fileSizeLimit) pipe.readerGone();
            r = platform::RunFlow(TransactionsWithDelays, *traced, {});
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.failure, "cannot write the trace file " + path + ": " + c.reason);
        EXPECT_TRUE(r.restored);
        EXPECT_LT(g_passes, kPasses) << "the run ended at the failure";
        EXPECT_TRUE(LinesAreOff(fixture)) << "DTR, RTS and break off, on the fixture below the trace";
        if (c.fileSizeLimit) {
            const std::string text = FileText(path);
            EXPECT_LE(text.size(), 4096u);
            EXPECT_GT(text.size(), 1000u) << "what fitted is kept";
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n') << "cut back to the last whole line";
            std::remove(path.c_str());
        }
    }
}

// Takes the lines up once, and refuses every later write, as an adapter
// pulled out mid-run would.
class UnpluggedPort final : public platform::PortIo {
public:
    void idle() override {}
    void close() override {}
    void out(uint16_t, uint8_t value) override {
        if (writes++ > 0) throw platform::PortFailure("unplugged");
        last = value;
    }
    uint8_t in(uint16_t) override { return 0; }
    int writes = 0;
    uint8_t last = 0;
};

TEST(TraceFailure, AtTheEndIsReportedByFinishAndSwitchesTheLinesOff) {
    // The stack the tools build, on a pipe that closes before the end.
    Pipe pipe;
    const auto parsed = app::ParseOptions(kPcfctlInfo, {"--simulate", "--trace=" + pipe.path()});
    ASSERT_TRUE(parsed.options) << parsed.error;
    app::PortStack stack = app::BuildPortStack(*parsed.options);
    const auto r = platform::RunFlow([] {
        PortBase = 0x3F8;
        BusIdle();
        ExpanderWrite(0x42);  // held back: no wait came after it
    }, stack.port(), {});
    ASSERT_EQ(r.exitCode, 0) << r.failure;
    ASSERT_TRUE(stack.fixture()->dtr() && stack.fixture()->rts());
    pipe.readerGone();
    try {
        stack.finish();
        ADD_FAILURE() << "no failure at the end";
    } catch (const platform::TraceFailure& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write the trace file " + pipe.path() + ": Broken pipe");
    }
    EXPECT_TRUE(LinesAreOff(*stack.fixture()));

    // After a failure of the port itself the lines stay as they were.
    Pipe second;
    UnpluggedPort port;
    auto traced = platform::MakeTracingPort(port, second.path(), platform::StoppedClock());
    const auto failed = platform::RunFlow([] {
        PortBase = 0x2F8;
        BusIdle();
        LinesOff();
    }, *traced, {});
    EXPECT_EQ(failed.failure, "unplugged");
    second.readerGone();
    EXPECT_THROW(traced->close(), platform::TraceFailure);
    EXPECT_EQ(port.writes, 2) << "nothing more was tried on the failed port";
    EXPECT_EQ(port.last, 0x03);
}

// Plays pcfctl's keys; at the wait for the second value it reads what the
// trace file holds at that moment.
class SnapshotTerminal final : public platform::Terminal {
public:
    SnapshotTerminal(std::string keys, std::string path, const platform::SimFixture& f)
        : keys_(std::move(keys)), path_(std::move(path)), fixture_(f) {}
    void present(const platform::ScreenModel&) override {}
    void delay(int, platform::KeyEvents&) override {}
    void restore() override {}
    void pump(int timeoutMs, platform::KeyEvents& events) override {
        if (timeoutMs >= 0) return;
        if (next_ == snapshotAt) {
            onDisk = FileText(path_);
            atUs = fixture_.nowUs();
        }
        if (next_ == keys_.size()) throw platform::ProgramEnd{9};
        events.key(platform::KeyCode::Char(static_cast<uint8_t>(keys_[next_++])));
    }
    size_t snapshotAt = 0;
    std::string onDisk;
    uint64_t atUs = 0;

private:
    std::string keys_;
    size_t next_ = 0;
    std::string path_;
    const platform::SimFixture& fixture_;
};

TEST(TraceOnDisk, HoldsEveryChangeBeforeAWaitForAKey) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "pacing over the trace, as on real ports" : "the trace on top");
        const std::string path = TempPath("trace_wait.vcd");
        platform::SimFixture fixture;
        SnapshotTerminal terminal("1170\r0\r", path, fixture);
        terminal.snapshotAt = 5;  // "1170\r" typed: the tool waits for the next value
        {
            auto traced = platform::MakeTracingPort(fixture, path, fixture.clock(), &fixture);
            auto pacing = platform::MakePacedPort(*traced, platform::RealClock());
            Session session(paced ? *pacing : *traced);
            const auto r = app::RunSession(terminal, session, PcfctlMain);
            ASSERT_EQ(r.exitCode, 0) << r.failure;
        }
        const std::string whole = FileText(path);
        // Everything up to the wait, and nothing after it: the dump up to the
        // first timestamp past the moment of the wait.
        size_t cut = 0;
        for (size_t at = whole.find("\n#"); at != std::string::npos; at = whole.find("\n#", at + 1)) {
            if (std::stoull(whole.substr(at + 2)) > terminal.atUs) {
                cut = at + 1;
                break;
            }
        }
        ASSERT_GT(cut, 0u) << "the run went on after the wait\n" << whole;
        EXPECT_EQ(terminal.onDisk, whole.substr(0, cut));
        EXPECT_NE(terminal.onDisk.find("#"), std::string::npos);
        std::remove(path.c_str());
    }
}

TEST(TraceOnDisk, IsWrittenOutWithinAboutASecondWhileTheBusRuns) {
    // Slow enough that nothing but the clock writes it out within the
    // deadline: some 6 kB a second, where 64 kB held back would be written out too.
    const std::string path = TempPath("trace_running.vcd");
    platform::SimFixture fixture;
    auto traced = platform::MakeTracingPort(fixture, path, fixture.clock(), &fixture);
    traced->open(0x3F8);
    struct stat header {};
    ASSERT_EQ(stat(path.c_str(), &header), 0);
    EXPECT_GT(header.st_size, 0) << "the header is there from the start";
    std::string text;
    platform::RunFlow([&] {
        PortBase = 0x3F8;
        BusIdle();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            ExpanderWrite(0x5A);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no wait the tool would tell
            text = FileText(path);
            if (static_cast<off_t>(text.size()) > header.st_size) break;
        }
    }, *traced, {});
    ASSERT_GT(static_cast<off_t>(text.size()), header.st_size) << "nothing written in 5 s of bus traffic";
    EXPECT_EQ(text.back(), '\n') << "what is on disk ends on a whole line";
    EXPECT_NE(text.find("\n#"), std::string::npos);
    traced.reset();
    std::remove(path.c_str());
}

}  // namespace
