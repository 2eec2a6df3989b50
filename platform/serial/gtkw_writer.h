// SPDX-License-Identifier: MIT
// The GTKWave save file written beside a trace (F.vcd gets F.gtkw), so that
// `gtkwave F.gtkw` opens the trace ready: the bus wires and the port lines
// in view, in groups, the whole run in the window.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The save file of a trace named F.vcd: F.gtkw. "" for any other name (a
// pipe, /dev/null) and for a name the save file cannot hold (a newline).
std::string GtkwSaveFileFor(const std::string& trace);

// Writes the save file at path (its links followed) for the trace, a dump
// of trace.cpp's wires that ends at endUs: whole or not at all, an existing
// file replaced only by a complete one. Throws TraceFailure naming path.
void WriteGtkwSaveFile(const std::string& path, const std::string& trace, uint64_t endUs);

}  // namespace platform
