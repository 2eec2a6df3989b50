// SPDX-License-Identifier: MIT
// The monotonic clock, for bus pacing, real-time traces and terminal waits.
#pragma once

#include <cstdint>

namespace platform {

uint64_t MonotonicNanos();
inline uint64_t MonotonicMicros() { return MonotonicNanos() / 1000u; }

}  // namespace platform
