// SPDX-License-Identifier: MIT
// Runs the decoding script on a trace and collects what it says.
#include "support/sigrok_decode.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
// Without the emulated device's preload: the decoder touches no device of ours.
constexpr const char* kRun = "env -u LD_PRELOAD ";
}  // namespace

bool HaveSigrok() { return std::system((std::string(kRun) + "sh -c 'command -v sigrok-cli' >/dev/null 2>&1").c_str()) == 0; }

DecodedTrace DecodeI2c(const std::string& vcdPath) {
    DecodedTrace d;
    const std::string command = std::string(kRun) + "bash '" + I2C_DECODE_SCRIPT + "' '" + vcdPath + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        d.text = "cannot run: " + command;
        return d;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) d.text.append(buffer, n);
    const int status = pclose(p);
    d.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return d;
}

Decoded DecodeI2cStacked(const std::string& vcdPath, const std::string& decoder, const std::string& annotations) {
    Decoded d;
    const std::string command = std::string(kRun) + "sigrok-cli -I vcd -i '" + vcdPath + "' -P i2c:scl=scl:sda=sda," +
                                decoder + " -A '" + annotations + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        d.text = "cannot run: " + command;
        return d;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) d.text.append(buffer, n);
    const int status = pclose(p);
    d.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return d;
}

}  // namespace platform
