// SPDX-License-Identifier: MIT
#include <iostream>

#include "tools/pcfbus/pcfbus.h"

int main(int argc, char** argv) {
    return app::RunScriptedTool(
        kPcfbusInfo, [](const app::Options& o) { return RunPcfbus(o, PcfbusIo{std::cout, std::cerr}); }, argc,
        argv);
}
