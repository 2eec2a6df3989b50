// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <iostream>

#include "tools/pcfbus/pcfbus.h"
#include "tools/pcfbus/standard_output.h"

int main(int argc, char** argv) {
    return app::RunScriptedTool(
        kPcfbusInfo,
        [](app::BusService& bus) {
            pcfbus::StandardOutput output(STDOUT_FILENO);
            std::ostream out(&output);
            return RunPcfbus(bus, PcfbusIo{out, std::cerr});
        },
        argc, argv);
}
