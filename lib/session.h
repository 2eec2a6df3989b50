// SPDX-License-Identifier: MIT
// One run of a tool on one fixture: the port its registers are reached
// through, the console of a screen tool, the clock and waits of a tool
// without a screen, and the tool library's globals of that run. The
// library's free functions and globals act on the session current on the
// calling thread; whoever runs a tool makes its session current for the run
// (SessionScope), so two sessions, each on its own fixture, can live in one
// process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "lib/expander_address.h"

class BusMaster;

namespace platform {
class Clock;
class Console;
class PortIo;
}  // namespace platform

// What a tool does when a byte is not acknowledged; run by the bus while the
// acknowledge clock is still high. nullptr: nothing, the bus only reports.
using NoAnswerHandler = void (*)();

// The tool library's globals of one run. They start at zero (the expander
// address at its default), as a program's globals do.
struct SessionGlobals {
    int16_t portBase = 0;     // PortBase: 0 while no port is chosen
    char lastKey = 0;         // LastKey
    uint8_t outputValue = 0;  // OutputValue
    uint8_t expanderAddress = kDefaultExpanderAddress;  // ExpanderAddress: 7-bit
    NoAnswerHandler noAnswerReaction = nullptr;         // NoAnswerReaction
};

// How a run without a screen keeps time and learns that it is to end.
class SessionTime {
public:
    virtual uint64_t nowUs() = 0;  // the port's clock: virtual on the simulated fixture
    // The signal that asked the run to end, 0 while none did.
    virtual int endSignal() = 0;
    // Waits ms milliseconds, less when the run is asked to end; returns
    // that signal, 0 after a full wait.
    int waitMs(unsigned ms) {
        short revents = 0;
        return waitFd(-1, 0, static_cast<int>(ms), revents);
    }
    // Waits up to ms milliseconds (no limit when negative) for descriptor fd
    // to report one of events (its error, hang-up or closing always count;
    // fd < 0: none), less when the run is asked to end. Returns that signal,
    // else 0; revents is what fd reported, 0 when the time ran out.
    virtual int waitFd(int fd, short events, int ms, short& revents) = 0;

protected:
    ~SessionTime() = default;
};

class Session {
public:
    explicit Session(platform::PortIo& port, uint8_t expanderAddress = kDefaultExpanderAddress);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session();

    platform::PortIo& port() const { return port_; }
    // The bus master the transactions run on: the backend's own, or the
    // bit-banger on port().
    BusMaster& master() const { return *master_; }
    // A backend's own master (nullptr: the bit-banger again); it must
    // outlive its use here.
    void setMaster(BusMaster* master);
    // Throw std::logic_error when the run has none.
    platform::Console& console() const;
    SessionTime& time() const;
    platform::Clock& clock() const;  // the port's: what the lines' timing is measured on
    bool hasClock() const { return clock_ != nullptr; }

    void setConsole(platform::Console* console) { console_ = console; }
    void setTime(SessionTime* time) { time_ = time; }
    void setClock(platform::Clock* clock) { clock_ = clock; }

    // Runs once, right after the first BusIdle of the run: the settle the
    // adapter needs is measured there, from the idle bus the tools start on.
    void setFirstIdleHook(std::function<void()> hook) { firstIdle_ = std::move(hook); }
    void runFirstIdleHook();

    SessionGlobals globals;

private:
    platform::PortIo& port_;
    std::unique_ptr<BusMaster> bitBanger_;
    BusMaster* master_;
    platform::Console* console_ = nullptr;
    SessionTime* time_ = nullptr;
    platform::Clock* clock_ = nullptr;
    std::function<void()> firstIdle_;
};

// Makes a session current on this thread while it lives; the one current
// before comes back after.
class SessionScope {
public:
    explicit SessionScope(Session& session);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    Session* previous_;
};

// The session current on this thread; throws std::logic_error when none is.
Session& ThisSession();
