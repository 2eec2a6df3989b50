// SPDX-License-Identifier: MIT
// pcfbus i2c-dev N: the fixture's bus as /dev/i2c-N, a character device
// served from user space through CUSE, so that programs written for a Linux
// I2C bus (the command-line I2C tools, smbus2 and the drivers on it) run on
// it unchanged. It runs alone and until a signal ends it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "tools/pcfbus/answers.h"

namespace pcfbus {

// The kernel numbers i2c-dev nodes up to this, and the I2C tools take no more.
constexpr unsigned long kMaxI2cBus = 0xFFFFF;

struct I2cDevArgs {
    unsigned long bus = 0;
    std::vector<uint8_t> owned;  // --owned: addresses I2C_SLAVE refuses as busy
};

// The words from "i2c-dev" on; nullopt and the reason in error when they are no such command.
std::optional<I2cDevArgs> ParseI2cDev(const std::vector<std::string>& words, std::string& error);

// /dev/i2c-N made and served until SIGTERM, SIGINT or SIGHUP (then 0, the
// node removed). Its one answer is the node's name once it exists; a node
// that cannot be made is a failure naming the reason. A port that fails
// under a call ends it: that call gets EIO and the failure is rethrown.
int RunI2cDev(app::BusService& bus, const I2cDevArgs& args, Answers& answers);

}  // namespace pcfbus
