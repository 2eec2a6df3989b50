// SPDX-License-Identifier: MIT
// The GoogleTest base of the tests on the emulated FTDI adapter: skipped
// where the umockdev preload is missing, otherwise a fresh testbed with one
// adapter (its configuration the test's to choose first), and the options
// that run on it.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/options.h"
#include "tests/ftdi/emulated_ftdi.h"

namespace ftdi_test {

class FtdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = SkipReason()) GTEST_SKIP() << *why;
        testbed_.emplace();
        adapter_.emplace(testbed_->get(), config());
    }
    // The adapter's configuration, for a test class to change.
    virtual EmulatedFtdi::Config config() const { return {}; }

    EmulatedFtdi& adapter() { return *adapter_; }
    UsbTestbed& testbed() { return *testbed_; }
    // Another adapter beside it.
    EmulatedFtdi& second(EmulatedFtdi::Config c) { return other_.emplace(testbed_->get(), std::move(c)); }

    static app::Options Ftdi(const std::string& choice = "") {
        app::Options o;
        o.backend = app::Backend::Ftdi;
        o.ftdi = choice;
        return o;
    }

private:
    std::optional<UsbTestbed> testbed_;
    std::optional<EmulatedFtdi> adapter_;
    std::optional<EmulatedFtdi> other_;
};

}  // namespace ftdi_test
