// SPDX-License-Identifier: MIT
// The files of a run, looked at before anything is opened: the command
// file, the trace (with its GTKWave save file) and the simulated EEPROM's
// image are separate files; the trace and its save file are neither the
// serial device nor a standard stream of the run, and ones that can be
// created. Nothing is created or changed here: the trace is created once
// the run goes ahead, its save file once it is complete.
#pragma once

#include <optional>
#include <string>

#include "app/options.h"

namespace app {

struct FileRefusal {
    bool usage;         // a usage error (exit 2); otherwise a file that cannot be had (exit 1)
    std::string error;  // one line, without the tool's name
};

// Why the run cannot have its files, or nullopt when it can.
std::optional<FileRefusal> CheckRunFiles(const ToolInfo& tool, const Options& options);

}  // namespace app
