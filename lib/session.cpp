// SPDX-License-Identifier: MIT
// The session in progress on each thread.
#include "lib/session.h"

#include <stdexcept>

#include "lib/bit_bang_master.h"

namespace {
// The tools' vocabulary (PortBase, PortWrite, ReadKey ...) carries no
// session argument, so the session it acts on is the one made current here.
// Per thread: two sessions run side by side on two threads.
thread_local Session* t_current = nullptr;
}  // namespace

Session::Session(platform::PortIo& port, uint8_t expanderAddress)
    : port_(port), bitBanger_(std::make_unique<BitBangMaster>()), master_(bitBanger_.get()) {
    globals.expanderAddress = expanderAddress;
}

Session::~Session() = default;

void Session::setMaster(BusMaster* master) { master_ = master != nullptr ? master : bitBanger_.get(); }

platform::Console& Session::console() const {
    if (console_ == nullptr) throw std::logic_error("this run has no console");
    return *console_;
}

SessionTime& Session::time() const {
    if (time_ == nullptr) throw std::logic_error("this run has no clock for a tool without a screen");
    return *time_;
}

platform::Clock& Session::clock() const {
    if (clock_ == nullptr) throw std::logic_error("this run has no clock of its port");
    return *clock_;
}

void Session::runFirstIdleHook() {
    if (!firstIdle_) return;
    const std::function<void()> hook = std::move(firstIdle_);
    firstIdle_ = nullptr;
    hook();
}

SessionScope::SessionScope(Session& session) : previous_(t_current) { t_current = &session; }
SessionScope::~SessionScope() { t_current = previous_; }

Session& ThisSession() {
    if (t_current == nullptr) throw std::logic_error("no tool session in progress");
    return *t_current;
}
