// SPDX-License-Identifier: MIT
// The tool library's globals, under the names the tools use. Each stands
// for that field of the session in progress (lib/session.h): assigning to
// it or reading it acts on that run's value, so every run starts with them
// at zero and two runs never share one.
#pragma once

#include <cstdint>

#include "lib/session.h"

template <class T, T SessionGlobals::*Field>
struct SessionGlobal {
    operator T() const { return ThisSession().globals.*Field; }
    const SessionGlobal& operator=(T value) const {
        ThisSession().globals.*Field = value;
        return *this;
    }
    SessionGlobal& operator=(const SessionGlobal&) = delete;
};

inline constexpr SessionGlobal<int16_t, &SessionGlobals::portBase> PortBase{};
inline constexpr SessionGlobal<char, &SessionGlobals::lastKey> LastKey{};
inline constexpr SessionGlobal<uint8_t, &SessionGlobals::outputValue> OutputValue{};
// 7-bit address of the expander the transactions talk to.
inline constexpr SessionGlobal<uint8_t, &SessionGlobals::expanderAddress> ExpanderAddress{};
inline constexpr SessionGlobal<NoAnswerHandler, &SessionGlobals::noAnswerReaction> NoAnswerReaction{};
