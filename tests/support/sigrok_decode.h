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

}  // namespace platform
