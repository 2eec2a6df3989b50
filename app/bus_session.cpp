// SPDX-License-Identifier: MIT
// A bus session from the options of a run.
#include "app/bus_session.h"

namespace app {

BusSession::BusSession(const Options& options, size_t simHistory)
    : options_(options), stack_(BuildPortStack(options_, simHistory)), session_(stack_.port(), options_.address) {}

}  // namespace app
