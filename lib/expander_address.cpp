// SPDX-License-Identifier: MIT
// The expander's address ranges in words.
#include "lib/expander_address.h"

#include "base/hex.h"

std::string ExpanderAddressRangesText() {
    std::string text;
    for (const ExpanderAddressRange& r : kExpanderAddressRanges) {
        if (!text.empty()) text += " or ";
        text += platform::Hex(r.first, 2) + ".." + platform::Hex(r.last, 2) + " (" + r.chip + ")";
    }
    return text;
}
