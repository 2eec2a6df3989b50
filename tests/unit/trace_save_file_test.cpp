// SPDX-License-Identifier: MIT
// The GTKWave save file beside a trace: which traces have one, that only a
// complete trace gets it, and that it replaces an old one whole or not at
// all. (GTKWave opening it: tests/cli/gtkwave_view_test.sh.)
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/program_end.h"
#include "platform/serial/backends.h"
#include "platform/serial/gtkw_writer.h"
#include "support/harness.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A directory of its own for each test, emptied and removed at the end.
class Scratch {
public:
    explicit Scratch(const std::string& name) : dir_(testing::TempDir() + name) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

TEST(TraceSaveFile, OnlyATraceNamedVcdHasOne) {
    struct Case {
        const char* trace;
        const char* save;
    };
    const Case cases[] = {
        {"run.vcd", "run.gtkw"},
        {"/tmp/a.b/run.2.vcd", "/tmp/a.b/run.2.gtkw"},
        {".vcd", ".gtkw"},
        {"run.VCD", ""},
        {"run.vcd.txt", ""},
        {"run", ""},
        {"/dev/null", ""},
        {"two\nlines.vcd", ""},  // no line of the save file could name it
    };
    for (const Case& c : cases) EXPECT_EQ(platform::GtkwSaveFileFor(c.trace), c.save) << c.trace;
}

// The save file follows the dump's completion, whichever way the run ends;
// a dump that failed or was never made has none.
TEST(TraceSaveFile, OnlyACompleteTraceGetsItsSaveFile) {
    struct Case {
        const char* what;
        bool refused;  // the port cannot be taken
        std::function<void(platform::PortIo&)> run;
        bool saved;
    };
    const Case cases[] = {
        {"closed", false, [](platform::PortIo& p) {
             p.out(0x3FC, 0x03);
             p.close();
         }, true},
        {"ended by an exception (destroyed unclosed)", false, [](platform::PortIo& p) { p.out(0x3FC, 0x03); }, true},
        {"the port refused", true, [](platform::PortIo& p) { EXPECT_ANY_THROW(p.out(0x3FC, 0x03)); }, false},
    };
    Scratch scratch("trace_save_file");
    const std::string trace = scratch.path("run.vcd"), save = scratch.path("run.gtkw");
    for (const Case& c : cases) {
        std::remove(save.c_str());
        {
            platform::RecordingPort port;
            platform::HandClock clock(0);
            struct Refusing final : platform::PortIo {
                void out(uint16_t, uint8_t) override { throw platform::PortFailure("in use"); }
                uint8_t in(uint16_t) override { throw platform::PortFailure("in use"); }
                void open(uint16_t) override { throw platform::PortFailure("in use"); }
                void idle() override {}
                void close() override {}
            } refusing;
            platform::PortIo& below = c.refused ? static_cast<platform::PortIo&>(refusing) : port;
            auto traced = platform::MakeTracingPort(below, trace, clock, nullptr, save);
            clock.now = 1234;
            c.run(*traced);
        }
        ASSERT_EQ(Exists(save), c.saved) << c.what;
        if (!c.saved) continue;
        const std::string text = FileText(save);
        EXPECT_NE(text.find("[dumpfile] \"" + trace + "\"\n"), std::string::npos) << c.what << ":\n" << text;
        EXPECT_NE(text.find("\nport.scl\nport.sda\n"), std::string::npos) << c.what << ":\n" << text;
    }

    // A dump that fails during the run (the disk fills): its failure is the
    // one reported, and no view of it follows, though one would fit.
    platform::RecordingPort port;
    std::remove(save.c_str());
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = 2000;
        setrlimit(RLIMIT_FSIZE, &limit);
        platform::HandClock clock(0);
        auto traced = platform::MakeTracingPort(port, trace, clock, nullptr, save);
        bool failed = false;
        for (int i = 0; i < 10000 && !failed; ++i) {
            try {
                clock.now += 10;
                traced->out(0x3FC, static_cast<uint8_t>(i & 3));
                traced->idle();
            } catch (const platform::TraceFailure&) {
                failed = true;
            }
        }
        traced->close();
        traced.reset();
        setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(failed) << "the trace never filled its 2000 bytes";
    }
    EXPECT_FALSE(Exists(save)) << "a failed trace got a save file";
}

// An old save file is replaced only by a whole new one, through its link
// where it is one; a save that fails names the file and leaves nothing.
TEST(TraceSaveFile, ReplacesTheOldFileWholeOrNotAtAll) {
    Scratch scratch("trace_save_replace");
    const std::string trace = scratch.path("run.vcd");
    std::ofstream(trace) << "#0\n";

    std::ofstream(scratch.path("old.gtkw")) << "an earlier view\n";
    ASSERT_EQ(::symlink("old.gtkw", scratch.path("link.gtkw").c_str()), 0);
    platform::WriteGtkwSaveFile(scratch.path("link.gtkw"), trace, 100);
    struct stat st {};
    EXPECT_TRUE(::lstat(scratch.path("link.gtkw").c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_NE(FileText(scratch.path("old.gtkw")).find("[dumpfile] \"" + trace + "\""), std::string::npos);
    EXPECT_EQ(Names(scratch.dir()), (std::set<std::string>{"run.vcd", "old.gtkw", "link.gtkw"}));

    struct Case {
        std::string path;
        const char* reason;
    };
    ASSERT_EQ(::mkdir(scratch.path("taken.gtkw").c_str(), 0777), 0);
    std::ofstream(scratch.path("taken.gtkw/inside")) << "x";
    const Case failing[] = {
        {scratch.path("missing/run.gtkw"), "No such file or directory"},
        {scratch.path("taken.gtkw"), "Is a directory"},
    };
    for (const Case& c : failing) {
        try {
            platform::WriteGtkwSaveFile(c.path, trace, 100);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const platform::TraceFailure& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write the GTKWave save file " + c.path + ": " + c.reason);
        }
    }
    EXPECT_EQ(Names(scratch.dir()), (std::set<std::string>{"run.vcd", "old.gtkw", "link.gtkw", "taken.gtkw"}))
        << "a failed save left a file";
}

}  // namespace
