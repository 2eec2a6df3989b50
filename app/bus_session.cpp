// SPDX-License-Identifier: MIT
// A bus session from the options of a run.
#include "app/bus_session.h"

namespace app {

BusSession::BusSession(const Options& options, size_t simHistory, const OuterLayer& outer)
    : options_(options),
      stack_(BuildPortStack(options_, simHistory)),
      outer_(outer ? outer(stack_.port()) : nullptr),
      session_(outer_ ? *outer_ : stack_.port(), options_.address) {
    session_.setMaster(stack_.master());
    session_.setClock(&stack_.clock());
}

void BusSession::measureSettleAtFirstIdle() {
    if (stack_.measuresSettle()) session_.setFirstIdleHook([this] { stack_.measureCtsLag(true); });
}

}  // namespace app
