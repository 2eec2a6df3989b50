// SPDX-License-Identifier: MIT
// The bus commands' shared results.
#include "tools/pcfbus/bus_results.h"

#include <cstdio>

#include "lib/bus_address.h"
#include "lib/globals.h"
#include "lib/script.h"

namespace pcfbus {

std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xFFu);
    return text;
}

Result Faulted(const BusError& e) {
    // A signal ended the call between two line changes, and the bus with it.
    if (e.fault() == BusFault::Interrupted) return Failure(128 + EndSignal(), "");
    if (e.fault() == BusFault::NotIdle) return Failure(kExitFailure, std::string(e.what()) + "; run 'pcfbus check'");
    if (e.fault() == BusFault::BadArgument) return Failure(kExitUsage, e.what());
    if (e.fault() == BusFault::NoAnswer) {
        // "no answer from 0x51 to its address byte": the error's word, then what it says.
        const std::string what = e.what(), word = "no answer";
        return Failure(kExitNoAnswer, word, what.rfind(word, 0) == 0 ? what.substr(word.size()) : ": " + what);
    }
    if (e.fault() == BusFault::CtsLag) {
        Result r = Failure(kExitFailure, e.what());
        if (e.lagUs) r.errorMore = " (--settle=" + std::to_string(e.settleUs) + ", or 'settle auto' in a session)";
        r.fields["lag_us"] = e.lagUs ? Json(*e.lagUs) : Json(nullptr);
        r.fields["settle_us"] = e.lagUs ? Json(e.settleUs) : Json(nullptr);
        return r;
    }
    return Failure(kExitFailure, e.what());
}

std::optional<uint8_t> ParseChipAddress(const std::string& word, const std::string& what, std::string& error) {
    const auto address = app::ParseCommandNumber(word, 0, 0x7F);
    if (!address) {
        error = what + ": ADDR is a 7-bit address 0x03..0x77 (decimal, 0x or $ hexadecimal), not '" + Shown(word) +
                "'" + app::LeadingZeroNote(word);
        return std::nullopt;
    }
    if (const char* use = ReservedAddressUse(static_cast<unsigned>(*address))) {
        error = what + ": " + Hex(static_cast<unsigned>(*address)) + " is reserved by the bus for " + use +
                "; chips answer on 0x03..0x77";
        return std::nullopt;
    }
    return static_cast<uint8_t>(*address);
}

Result NoAnswer(const RunContext& ctx, Json fields) {
    Result r = Failure(kExitNoAnswer, "no answer", " from the expander at " + Hex(ExpanderAddress));
    r.fields = AddressField();
    for (const auto& [key, value] : fields.items()) r.fields[key] = value;
    AddCheckHint(ctx, r);
    return r;
}

void AddCheckHint(const RunContext& ctx, Result& r) {
    if (ctx.options.backend != app::Backend::Tty) return;
    const std::string hint = "run 'pcfbus check' if the adapter may report CTS late";
    r.fields["hint"] = hint;
    r.errorMore += "; " + hint;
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
