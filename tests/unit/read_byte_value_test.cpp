// SPDX-License-Identifier: MIT
// The value reader: conversion rules, the order of its two runtime errors,
// and what it leaves of the typed line.
#include <gtest/gtest.h>

#include <string>

#include "lib/screen.h"
#include "base/program_end.h"
#include "support/harness.h"

namespace platform {
namespace {

// The values read so far by the last ReadValues.
std::vector<int> g_values;

RunResult ReadValues(const std::string& typed, RestOfLine rest, int count) {
    g_values.clear();
    RecordingPort port;
    return RunFlow(
        [&] {
            for (int i = 0; i < count; ++i) g_values.push_back(ReadByteValue(rest));
        },
        port, Keys(typed));
}

TEST(ReadByteValue, Conversions) {
    struct Case {
        const char* typed;
        int value;  // -1: the run ends with exitCode
        int exitCode;
    } cases[] = {
        {"$FF", 255, 0},        {"$ff", 255, 0},          {"+5", 5, 0},
        {"-0", 0, 0},           {"  \t 17", 17, 0},       {"$80", 128, 0},
        {"$000000001", 1, 0},   {"0000000000000255", 255, 0},
        {"-1", -1, 201},        {"256", -1, 201},         {"$FFFFFFFF", -1, 201},
        {"-$1", -1, 201},       {"12abc", -1, 106},       {"abc", -1, 106},
        {"+", -1, 106},         {"$", -1, 106},           {"-$", -1, 106},
        {"2147483648", -1, 106}, {"$100000000", -1, 106}, {"1.5", -1, 106},
        {"-2147483648", -1, 201},
    };
    for (const Case& c : cases) {
        auto r = ReadValues(std::string(c.typed) + "\r", RestOfLine::Keep, 1);
        if (c.value >= 0) {
            EXPECT_EQ(r.exitCode, 0) << c.typed;
            ASSERT_EQ(g_values.size(), 1u) << c.typed;
            EXPECT_EQ(g_values[0], c.value) << c.typed;
            EXPECT_EQ(r.runtimeErrorLine, "") << c.typed;
        } else {
            EXPECT_EQ(r.exitCode, c.exitCode) << c.typed;
            EXPECT_TRUE(g_values.empty()) << c.typed;
            EXPECT_EQ(r.runtimeErrorLine.substr(0, 17), "Runtime error " + std::to_string(c.exitCode))
                << c.typed;
        }
    }
}

TEST(ReadByteValue, RuntimeErrorLineFormat) {
    auto r = ReadValues("x\r", RestOfLine::Keep, 1);
    EXPECT_EQ(r.exitCode, 106);
    ASSERT_EQ(r.runtimeErrorLine.size(), 33u) << r.runtimeErrorLine;
    EXPECT_TRUE(r.runtimeErrorLine.starts_with("Runtime error 106 at ")) << r.runtimeErrorLine;
    EXPECT_TRUE(r.runtimeErrorLine.ends_with(".\r\n")) << r.runtimeErrorLine;
    const std::string address = r.runtimeErrorLine.substr(21, 9);
    EXPECT_EQ(address[4], ':') << address;
    for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8})
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(address[i])) && !std::islower(address[i])) << address;
}

TEST(ReadByteValue, KeepLeavesTheRestOfTheLineDiscardDropsIt) {
    auto keep = ReadValues("1 2\r", RestOfLine::Keep, 2);
    EXPECT_EQ(keep.exitCode, 0);
    EXPECT_EQ(g_values, (std::vector<int>{1, 2})) << "the second read does not wait for the keyboard";

    auto discard = ReadValues("1 2\r", RestOfLine::Discard, 2);
    EXPECT_TRUE(discard.waitingForKey) << "the 2 is dropped, so the second read waits for a new line";
    EXPECT_EQ(g_values, (std::vector<int>{1}));
}

TEST(ReadByteValue, ARunLongerThan32CharactersSplits) {
    const std::string run = std::string(31, '0') + "7" + "5";  // 33 characters
    auto keep = ReadValues(run + "\r", RestOfLine::Keep, 2);
    EXPECT_EQ(keep.exitCode, 0);
    EXPECT_EQ(g_values, (std::vector<int>{7, 5}));

    auto discard = ReadValues(run + "\r", RestOfLine::Discard, 2);
    EXPECT_TRUE(discard.waitingForKey);
    EXPECT_EQ(g_values, (std::vector<int>{7}));
}

TEST(ReadByteValue, EmptyLinesAreSkippedOnTheNextRow) {
    auto r = ReadValues("\r\r42\r", RestOfLine::Keep, 1);
    EXPECT_EQ(g_values, (std::vector<int>{42}));
    EXPECT_EQ(TextAt(r.screen, 1, 3, 3), "42 ") << Dump(r.screen);
    EXPECT_EQ(r.screen.row, 4);
}

TEST(ReadByteValue, InvalidNumberIsReportedAfterTheLineIsDiscarded) {
    // 201 wins over 106 only through the value: an invalid number reads as 0,
    // which is in range, so the first read ends with 106. The read after it
    // shows what the first left of the line: with discard nothing (it waits
    // for a new line), with keep the 300 (which ends with 201).
    struct Case {
        RestOfLine rest;
        bool secondWaits;
        int secondExitCode;  // when it does not wait
    };
    const Case cases[] = {{RestOfLine::Discard, true, -1}, {RestOfLine::Keep, false, 201}};
    for (const Case& c : cases) {
        const char* what = c.rest == RestOfLine::Discard ? "discard" : "keep";
        int first = -1;
        RecordingPort port;
        const RunResult r = RunFlow(
            [&] {
                try {
                    ReadByteValue(c.rest);
                } catch (const ProgramEnd& end) {
                    first = end.exitCode;
                }
                ReadByteValue(c.rest);
            },
            port, Keys("zz 300\r"));
        EXPECT_EQ(first, 106) << what;
        EXPECT_EQ(r.waitingForKey, c.secondWaits) << what;
        EXPECT_EQ(r.exitCode, c.secondExitCode) << what;
    }
}

}  // namespace
}  // namespace platform
