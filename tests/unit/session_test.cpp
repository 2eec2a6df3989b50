// SPDX-License-Identifier: MIT
// The session runner: whatever ends a flow, the terminal is given back and
// the result names what failed in one line.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "lib/screen.h"
#include "base/program_end.h"
#include "support/harness.h"

namespace platform {
namespace {

TEST(Session, EveryWayOutRestoresTheTerminal) {
    struct Case {
        const char* name;
        std::function<void()> flow;
        int exitCode;
        std::string failure;
    };
    const Case cases[] = {
        {"normal end", [] {}, 0, ""},
        {"program end", [] { EndProgram(7); }, 7, ""},
        {"port failure", [] { throw PortFailure("COM1 (/dev/ttyUSB0): cannot set DTR/RTS: Input/output error"); }, 1,
         "COM1 (/dev/ttyUSB0): cannot set DTR/RTS: Input/output error"},
        {"a library fault", [] { throw std::runtime_error("vector too long"); }, 1, "internal error: vector too long"},
        {"out of memory", [] { throw std::bad_alloc(); }, 1, "out of memory"},
        {"anything else", [] { throw 42; }, 1, "internal error: unknown exception"},
    };
    for (const Case& c : cases) {
        RecordingPort port;
        const RunResult r = RunFlow([&] {
            SetUpScreen();
            Write("half a screen");
            c.flow();
        }, port, {});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
        EXPECT_EQ(r.failure.find('\n'), std::string::npos) << c.name << ": one line";
        EXPECT_TRUE(r.restored) << c.name;
        EXPECT_EQ(r.screen.rowText(1).substr(0, 13), "half a screen") << c.name << ": the write came out";
    }
}

}  // namespace
}  // namespace platform
