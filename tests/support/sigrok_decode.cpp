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

namespace {
DecodedTrace RunDecoder(const std::string& arguments) {
    DecodedTrace d;
    const std::string command = std::string(kRun) + "bash '" + I2C_DECODE_SCRIPT + "' " + arguments + " 2>&1";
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
}  // namespace

DecodedTrace DecodeI2c(const std::string& vcdPath) { return RunDecoder("'" + vcdPath + "'"); }

DecodedTrace DecodeI2cStacked(const std::string& vcdPath, const std::string& decoder, const std::string& annotations) {
    return RunDecoder("'" + vcdPath + "' '" + decoder + "' '" + annotations + "'");
}

}  // namespace platform
