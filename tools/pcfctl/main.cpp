// SPDX-License-Identifier: MIT
#include "tools/pcfctl/pcfctl.h"

// Passes PcfctlMain and its description to app::RunTool, whose result becomes the exit code.
int main(int argc, char** argv) { return app::RunTool(kPcfctlInfo, PcfctlMain, argc, argv); }
