// SPDX-License-Identifier: MIT
// The line voltage test: Z switches DTR, RTS and TXD to their active level,
// V to their rest level, ESC ends.
#pragma once

#include "app/tool_info.h"

void LinetestMain();
extern const app::ToolInfo kLinetestInfo;
