// SPDX-License-Identifier: MIT
// A trace decoded by tests/support/i2c_decode.sh (sigrok-cli's I2C decoder),
// for the C++ tests: the same decoding and golden format as the script tests.
#pragma once

#include <string>

namespace platform {

bool HaveSigrok();

struct DecodedTrace {
    int status = -1;   // the decoder's exit status
    std::string text;  // its annotations, one a line, or its error output
};

DecodedTrace DecodeI2c(const std::string& vcdPath);

// A chip's decoder stacked on the I2C decoder, -P i2c:scl=scl:sda=sda,DECODER,
// its annotations as -A gives them (e.g. "eeprom24xx=ops:warnings").
DecodedTrace DecodeI2cStacked(const std::string& vcdPath, const std::string& decoder, const std::string& annotations);

}  // namespace platform
