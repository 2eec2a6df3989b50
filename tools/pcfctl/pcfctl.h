// SPDX-License-Identifier: MIT
// Expander control: each typed byte is written to the expander, its pins are
// read back and printed; 0 ends.
#pragma once

#include "app/tool_info.h"

void PcfctlMain();
extern const app::ToolInfo kPcfctlInfo;
