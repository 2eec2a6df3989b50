// SPDX-License-Identifier: MIT
#include "tools/linetest/linetest.h"

int main(int argc, char** argv) { return app::RunTool(kLinetestInfo, LinetestMain, argc, argv); }
