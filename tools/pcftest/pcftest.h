// SPDX-License-Identifier: MIT
// The expander output test: a typed value goes to the expander's pins until
// the next key, then the pins go back to 0; ESC ends.
#pragma once

#include "app/tool_info.h"

void PcftestMain();
extern const app::ToolInfo kPcftestInfo;
