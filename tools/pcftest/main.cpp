// SPDX-License-Identifier: MIT
#include "tools/pcftest/pcftest.h"

// Passes PcftestMain and its description to app::RunTool, whose result becomes the exit code.
int main(int argc, char** argv) { return app::RunTool(kPcftestInfo, PcftestMain, argc, argv); }
