// SPDX-License-Identifier: MIT
#include <iostream>

#include "tools/pcfbus/pcfbus.h"

int main(int argc, char** argv) {
    return app::RunScriptedTool(
        kPcfbusInfo, [](app::BusService& bus) { return RunPcfbus(bus, PcfbusIo{std::cout, std::cerr}); }, argc, argv);
}
