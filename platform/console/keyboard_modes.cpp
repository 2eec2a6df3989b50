// SPDX-License-Identifier: MIT
// The keyboard modes' sequences in their order.
#include "platform/console/keyboard_modes.h"

namespace platform {

std::string KeyboardModes::start() {
    if (ended_ || otherKeys_) return {};
    otherKeys_ = true;
    awaiting_ = true;
    return std::string(kSetOtherKeys) + kQueries;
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
    if (answers.deviceAttributes) awaiting_ = false;
    return send;
}

std::string KeyboardModes::end() {
    std::string send;
    if (pushed_) send += kPopProtocol;
    if (otherKeys_) send += kResetOtherKeys;
    pushed_ = otherKeys_ = awaiting_ = false;
    ended_ = true;
    return send;
}

}  // namespace platform
