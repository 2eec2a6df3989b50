// SPDX-License-Identifier: MIT
// get, set and dump: the arguments in the command-line I2C tools' order and
// modes, each access the SMBus transaction it names (app/registers.h);
// values as those tools print them (0x19, 0x0019, a block's bytes, the
// dump's table).
#include "tools/pcfbus/register_commands.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "app/registers.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

using app::RegisterMode;
using app::RegisterModeWord;
using app::RegisterUse;

std::string Hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v & 0xFFFFu);
    return text;
}

// A word in a mode's place: a letter or two (no command is that short).
bool LooksLikeMode(const std::string& word) {
    return !word.empty() && word.size() <= 2 && std::isalpha(static_cast<unsigned char>(word[0])) != 0;
}

// The faults of a register access that are the chip's: answered as the
// command's failure with the chip's address. The bus's own (not idle, CTS
// lagging, a port) go on to the service, which words them.
bool ChipFault(const BusError& e) {
    return e.fault() == BusFault::NoAnswer || e.fault() == BusFault::PecMismatch || e.fault() == BusFault::BadLength;
}

Result ChipFailure(const BusError& e, uint8_t address, const RunContext& ctx) {
    Result r = Faulted(e);
    r.fields["address"] = Hex(address);
    if (e.fault() == BusFault::NoAnswer) AddCheckHint(ctx, r);
    return r;
}

// The register word at words[next], 0..255.
std::optional<uint8_t> ParseRegister(const std::vector<std::string>& words, size_t next, const std::string& what,
                                     std::string& error) {
    const std::string word = next < words.size() ? words[next] : "";
    const auto reg = app::ParseCommandNumber(word, 0, 0xFF);
    if (!reg) {
        error = what + ": REG is a register 0..255 (decimal, 0x or $ hexadecimal)" +
                (word.empty() ? "" : ", not '" + Shown(word) + "'") + app::LeadingZeroNote(word);
        return std::nullopt;
    }
    return static_cast<uint8_t>(*reg);
}

// The optional mode word at words[next] for use; next moves past it.
bool ParseModeAt(const std::vector<std::string>& words, size_t& next, RegisterUse use, const std::string& what,
                 RegisterModeWord& mode, std::string& error) {
    if (next >= words.size() || !LooksLikeMode(words[next])) return true;
    std::string why;
    const auto m = app::ParseRegisterMode(words[next], use, why);
    if (!m) {
        error = what + ": " + why;
        return false;
    }
    mode = *m;
    ++next;
    return true;
}

std::string ModeText(const RegisterModeWord& m) {
    return std::string(1, static_cast<char>(m.mode)) + (m.pec ? "p" : "");
}

Json HexList(const std::vector<uint8_t>& bytes) {
    Json hex = Json::array();
    for (const uint8_t b : bytes) hex.push_back(Hex(b));
    return hex;
}

std::string ByteLine(const std::vector<uint8_t>& bytes) {
    std::string line;
    for (const uint8_t b : bytes) line += (line.empty() ? "" : " ") + Hex(b);
    return line;
}

struct GetArgs {
    uint8_t address = 0;
    std::optional<uint8_t> reg;
    RegisterModeWord mode;
    unsigned length = app::kMaxRegisterBlock;
};

Result RunGet(const GetArgs& a, RunContext& ctx) {
    app::RegisterValue got;
    try {
        got = app::GetRegister(ctx.bus, a.address, a.reg, a.mode, a.length);
    } catch (const BusError& e) {
        if (!ChipFault(e)) throw;
        return ChipFailure(e, a.address, ctx);
    }
    Result r;
    r.fields["address"] = Hex(a.address);
    r.fields["register"] = a.reg ? Json(Hex(*a.reg)) : Json(nullptr);
    r.fields["mode"] = ModeText(a.mode);
    const bool block = a.reg && (a.mode.mode == RegisterMode::Block || a.mode.mode == RegisterMode::I2cBlock);
    if (block) {
        r.lines = {ByteLine(got.block)};
        r.fields["data"] = got.block;
        r.fields["hex"] = HexList(got.block);
    } else {
        const std::string text = a.reg && a.mode.mode == RegisterMode::Word ? Hex4(got.value) : Hex(got.value);
        r.lines = {text};
        r.fields["value"] = got.value;
        r.fields["hex"] = text;
    }
    return r;
}

struct SetArgs {
    uint8_t address = 0;
    uint8_t reg = 0;
    RegisterModeWord mode;
    std::vector<unsigned> values;
};

Result RunSet(const SetArgs& a, RunContext& ctx) {
    try {
        app::SetRegister(ctx.bus, a.address, a.reg, a.mode, a.values);
    } catch (const BusError& e) {
        if (!ChipFault(e)) throw;
        return ChipFailure(e, a.address, ctx);
    }
    Result r;
    r.fields["address"] = Hex(a.address);
    r.fields["register"] = Hex(a.reg);
    r.fields["mode"] = ModeText(a.mode);
    r.fields["values"] = a.values;
    return r;
}

struct DumpArgs {
    uint8_t address = 0;
    RegisterModeWord mode;
    unsigned first = 0, last = 0xFF;
    bool oneLine = false;  // in a session: the values on one line, not the table
};

Result RunDump(const DumpArgs& a, RunContext& ctx) {
    const std::vector<std::optional<uint16_t>> values = app::DumpRegisters(ctx.bus, a.address, a.mode, a.first, a.last);
    const bool words = a.mode.mode == RegisterMode::Word;
    bool any = false;
    Json data = Json::array(), hex = Json::array();
    std::string line;
    for (const auto& v : values) {
        any = any || v.has_value();
        data.push_back(v ? Json(*v) : Json(nullptr));
        const std::string text = !v ? std::string(words ? "XXXX" : "XX") : words ? Hex4(*v) : Hex(*v);
        hex.push_back(v ? Json(text) : Json(nullptr));
        line += (line.empty() ? "" : " ") + text;
    }
    Result r = any ? Result{}
                   : Failure(kExitNoAnswer, "no answer", " from " + Hex(a.address) + ": no register answered");
    r.lines = a.oneLine ? std::vector<std::string>{line} : DumpTable(words, a.first, values);
    r.fields["address"] = Hex(a.address);
    r.fields["mode"] = ModeText(a.mode);
    r.fields["first"] = Hex(a.first);
    r.fields["last"] = Hex(a.last);
    r.fields["data"] = data;
    r.fields["hex"] = hex;
    if (!any && a.mode.mode != RegisterMode::I2cBlock) AddCheckHint(ctx, r);
    return r;
}

}  // namespace

std::vector<std::string> DumpTable(bool words, unsigned first, const std::vector<std::optional<uint16_t>>& values) {
    const unsigned last = first + static_cast<unsigned>(values.size()) - 1;
    const unsigned perRow = words ? 8 : 16;
    std::vector<std::string> rows{words ? "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f"
                                        : "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef"};
    char cell[8];
    for (unsigned row = first / perRow * perRow; row <= last; row += perRow) {
        std::snprintf(cell, sizeof cell, "%02x: ", row);
        std::string line = cell, ascii;
        for (unsigned reg = row; reg < row + perRow; ++reg) {
            if (reg < first || reg > last) {
                line += words ? "     " : "   ";
                ascii += ' ';
                continue;
            }
            const std::optional<uint16_t>& v = values[reg - first];
            if (!v) {
                line += words ? "XXXX " : "XX ";
                ascii += 'X';
                continue;
            }
            std::snprintf(cell, sizeof cell, words ? "%04x " : "%02x ", *v);
            line += cell;
            // 0x00 and 0xff, an erased memory's bytes, stand out as dots.
            ascii += *v == 0x00 || *v == 0xFF ? '.' : *v >= 0x20 && *v < 0x7F ? static_cast<char>(*v) : '?';
        }
        if (!words) line += "   " + ascii;
        rows.push_back(line);
    }
    return rows;
}

std::optional<Command> ParseGet(const std::vector<std::string>& words, size_t& next, Source, std::string& error) {
    if (next == words.size()) {
        error = "get needs ADDR: get ADDR [REG [MODE [LENGTH]]]";
        return std::nullopt;
    }
    GetArgs a;
    const auto address = ParseChipAddress(words[next], "get", error);
    if (!address) return std::nullopt;
    a.address = *address;
    std::string label = "get " + Hex(a.address);
    ++next;
    if (next < words.size() && LooksLikeNumber(words[next])) {
        a.reg = ParseRegister(words, next, "get", error);
        if (!a.reg) return std::nullopt;
        label += " " + Hex(*a.reg);
        ++next;
        if (!ParseModeAt(words, next, RegisterUse::Get, "get", a.mode, error)) return std::nullopt;
        if (next < words.size() && LooksLikeNumber(words[next])) {
            if (a.mode.mode != RegisterMode::I2cBlock) {
                error = "get: only an I2C block read (mode i) takes a LENGTH, not '" + Shown(words[next]) + "'";
                return std::nullopt;
            }
            const auto length = app::ParseCommandNumber(words[next], 1, app::kMaxRegisterBlock);
            if (!length) {
                error = "get: LENGTH is 1..32 bytes, not '" + Shown(words[next]) + "'" + app::LeadingZeroNote(words[next]);
                return std::nullopt;
            }
            a.length = static_cast<unsigned>(*length);
            ++next;
        }
    } else if (next < words.size() && LooksLikeMode(words[next])) {
        error = "get: MODE follows REG: get ADDR [REG [MODE [LENGTH]]]";
        return std::nullopt;
    }
    return Command{"get", label, [a](RunContext& ctx) { return RunGet(a, ctx); }};
}

std::optional<Command> ParseSet(const std::vector<std::string>& words, size_t& next, Source, std::string& error) {
    if (next == words.size()) {
        error = "set needs ADDR and REG: set ADDR REG [VALUE]... [MODE]";
        return std::nullopt;
    }
    SetArgs a;
    const auto address = ParseChipAddress(words[next], "set", error);
    if (!address) return std::nullopt;
    a.address = *address;
    ++next;
    const auto reg = ParseRegister(words, next, "set", error);
    if (!reg) return std::nullopt;
    a.reg = *reg;
    ++next;
    for (; next < words.size() && LooksLikeNumber(words[next]); ++next) {
        const auto v = app::ParseCommandNumber(words[next], 0, 0xFFFF);
        if (!v) {
            error = "set: a VALUE is a byte 0..255 or a word 0..65535 (decimal, 0x or $ hexadecimal), not '" +
                    Shown(words[next]) + "'" + app::LeadingZeroNote(words[next]);
            return std::nullopt;
        }
        a.values.push_back(static_cast<unsigned>(*v));
    }
    // No value: the register written alone, as the tool's short write.
    a.mode.mode = a.values.empty() ? RegisterMode::Pointer : RegisterMode::Byte;
    if (!ParseModeAt(words, next, RegisterUse::Set, "set", a.mode, error)) return std::nullopt;
    const size_t n = a.values.size();
    const char letter = static_cast<char>(a.mode.mode);
    switch (a.mode.mode) {
        case RegisterMode::Pointer:
            if (n != 0) error = "set: mode c writes the register alone, no VALUE";
            break;
        case RegisterMode::Byte:
        case RegisterMode::Word: {
            const unsigned largest = a.mode.mode == RegisterMode::Byte ? 0xFF : 0xFFFF;
            const std::string range = a.mode.mode == RegisterMode::Byte ? "a byte 0..255" : "a word 0..65535";
            if (n != 1) error = std::string("set: mode ") + letter + " writes one VALUE, " + range + "; " + std::to_string(n) + " given";
            else if (a.values[0] > largest) error = std::string("set: mode ") + letter + " writes " + range + ", not " + std::to_string(a.values[0]);
            break;
        }
        case RegisterMode::Block:
        case RegisterMode::I2cBlock:
            if (n < 1 || n > app::kMaxRegisterBlock)
                error = std::string("set: mode ") + letter + " writes a block of 1..32 bytes, not " + std::to_string(n);
            for (const unsigned v : a.values)
                if (error.empty() && v > 0xFF) error = std::string("set: mode ") + letter + " writes bytes 0..255, not " + std::to_string(v);
            break;
    }
    if (!error.empty()) return std::nullopt;
    std::string label = "set " + Hex(a.address) + " " + Hex(a.reg);
    return Command{"set", label, [a = std::move(a)](RunContext& ctx) { return RunSet(a, ctx); }};
}

std::optional<Command> ParseDump(const std::vector<std::string>& words, size_t& next, Source source, std::string& error) {
    if (next == words.size()) {
        error = "dump needs ADDR: dump ADDR [MODE] [FIRST LAST]";
        return std::nullopt;
    }
    DumpArgs a;
    a.oneLine = source == Source::Session;
    const auto address = ParseChipAddress(words[next], "dump", error);
    if (!address) return std::nullopt;
    a.address = *address;
    ++next;
    if (!ParseModeAt(words, next, RegisterUse::Dump, "dump", a.mode, error)) return std::nullopt;
    if (next < words.size() && LooksLikeNumber(words[next])) {
        const std::string last = next + 1 < words.size() ? words[next + 1] : "";
        const auto from = app::ParseCommandNumber(words[next], 0, 0xFF);
        const auto to = app::ParseCommandNumber(last, 0, 0xFF);
        if (!from || !to || *to < *from) {
            error = "dump: FIRST LAST are registers 0..255, FIRST no greater than LAST, not '" + Shown(words[next]) +
                    (last.empty() ? "" : " " + Shown(last)) + "'" + app::LeadingZeroNote(!from ? words[next] : last);
            return std::nullopt;
        }
        a.first = static_cast<unsigned>(*from);
        a.last = static_cast<unsigned>(*to);
        next += 2;
    }
    return Command{"dump", "dump " + Hex(a.address), [a](RunContext& ctx) { return RunDump(a, ctx); }};
}

}  // namespace pcfbus
