// SPDX-License-Identifier: MIT
// The keyboard modes' sequences in their order.
#include "platform/console/keyboard_modes.h"

namespace platform {

std::string KeyboardModes::start() {
    if (started_) return {};
    started_ = true;
    awaiting_ = true;
    return kQueries;
}

std::string KeyboardModes::answered(const KeyDecoder::Answers& answers) {
    if (!awaiting_) return {};
    // Terminals answer in order: the protocol's answer comes before the
    // device attributes or not at all.
    std::string send;
    if (answers.keyboardProtocol && !pushed_) {
        pushed_ = true;
        send = kPushProtocol;
    }
    if (answers.deviceAttributes) {
        awaiting_ = false;
        if (!pushed_) {
            otherKeys_ = true;
            send += kSetOtherKeys;
        }
    }
    return send;
}

std::string KeyboardModes::end() {
    std::string send;
    if (pushed_) send += kPopProtocol;
    if (otherKeys_) send += kResetOtherKeys;
    pushed_ = otherKeys_ = awaiting_ = false;
    started_ = true;  // and not again
    return send;
}

}  // namespace platform
