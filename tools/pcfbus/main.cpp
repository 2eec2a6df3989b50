// SPDX-License-Identifier: MIT
#include <iostream>

#include "tools/pcfbus/pcfbus.h"

int main(int argc, char** argv) {
    return platform::RunScriptedTool(
        kPcfbusInfo, [](const platform::Options& o) { return RunPcfbus(o, std::cout, std::cerr); }, argc, argv);
}
