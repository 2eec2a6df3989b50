// SPDX-License-Identifier: MIT
#include "tools/pcfctl/pcfctl.h"

int main(int argc, char** argv) { return platform::RunTool(kPcfctlInfo, PcfctlMain, argc, argv); }
