// SPDX-License-Identifier: MIT
// The bus commands' shared results.
#include "tools/pcfbus/bus_results.h"

#include <cstdio>

#include "lib/bus_check.h"
#include "lib/globals.h"

namespace pcfbus {

std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xFFu);
    return text;
}

std::optional<Result> NotIdle() {
    if (const auto why = BusNotIdle()) return Failure(kExitFailure, *why + "; run 'pcfbus check'");
    return std::nullopt;
}

Result NoAnswer(const RunContext& ctx, Json fields) {
    std::string more = " from the expander at " + Hex(ExpanderAddress);
    Result r = Failure(kExitNoAnswer, "no answer");
    r.fields = AddressField();
    for (const auto& [key, value] : fields.items()) r.fields[key] = value;
    if (ctx.options.backend == app::Backend::Tty) {
        const std::string hint = "run 'pcfbus check' if the adapter may report CTS late";
        r.fields["hint"] = hint;
        more += "; " + hint;
    }
    r.errorMore = more;
    return r;
}

Json AddressField() {
    Json j;
    j["address"] = Hex(ExpanderAddress);
    return j;
}

Json PinFields(uint8_t value) {
    Json j = AddressField();
    j["value"] = value;
    j["hex"] = Hex(value);
    return j;
}

}  // namespace pcfbus
