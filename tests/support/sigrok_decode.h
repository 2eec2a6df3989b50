// SPDX-License-Identifier: MIT
// sigrok-cli's I2C decoder run on a trace file: an independent decoder is
// the proof that a dumped waveform is the bus traffic that ran.
#pragma once

#include <string>

namespace platform {

bool HaveSigrok();

struct Decoded {
    int status = -1;   // sigrok-cli's exit status
    std::string text;  // its annotations (addr-data), or its error output
};

// The README's command: -P i2c:scl=scl:sda=sda -A i2c=addr-data.
Decoded DecodeI2c(const std::string& vcdPath);

// A chip's decoder stacked on the I2C decoder, -P i2c:scl=scl:sda=sda,DECODER,
// its annotations as -A gives them (e.g. "eeprom24xx=ops:warnings").
Decoded DecodeI2cStacked(const std::string& vcdPath, const std::string& decoder, const std::string& annotations);

}  // namespace platform
