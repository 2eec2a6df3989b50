// SPDX-License-Identifier: MIT
// The GoogleTest base of every test on the emulated serial device: the test
// is skipped where the umockdev preload is missing, and otherwise gets a
// fresh device of its own.
#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "tests/umockdev/emulated_tty.h"

namespace tty_test {

class EmulatedTtyTest : public ::testing::Test {
protected:
    // A test's own SetUp calls this first and returns when IsSkipped().
    void SetUp() override {
        if (auto why = SkipReason()) GTEST_SKIP() << *why;
        tty_.emplace();
    }
    EmulatedTty& tty() { return *tty_; }

private:
    std::optional<EmulatedTty> tty_;
};

}  // namespace tty_test
