// SPDX-License-Identifier: MIT
// What the simulated expander at 0x20 records of the tools' transactions
// (SimPcf8574::events), for the guest tests to expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/hex.h"

namespace vm_test {

using Events = std::vector<std::string>;

inline Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Events Written(uint8_t value) {
    return {"START", "ADDR 0x40 ACK", "WRITE " + platform::Hex(value, 2) + " ACK", "STOP"};
}
inline Events Read(uint8_t value) {
    return {"START", "ADDR 0x41 ACK", "READ " + platform::Hex(value, 2) + " NACK", "STOP"};
}
// A write's address byte where nobody answers: the expander keeps quiet up to the STOP.
inline Events Unanswered(uint8_t address) {
    return {"START", "ADDR " + platform::Hex(address << 1, 2) + " NACK", "STOP"};
}
// A scan probes every address a PCF8574 or PCF8574A can have, in order.
inline Events Scanned(uint8_t answering) {
    Events events;
    for (unsigned first : {0x20u, 0x38u})
        for (unsigned a = first; a < first + 8; ++a)
            events = events + (a == answering ? Events{"START", "ADDR " + platform::Hex(a << 1, 2) + " ACK", "STOP"}
                                              : Unanswered(static_cast<uint8_t>(a)));
    return events;
}

}  // namespace vm_test
