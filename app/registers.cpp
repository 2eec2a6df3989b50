// SPDX-License-Identifier: MIT
// The tools' register modes as SMBus requests.
#include "app/registers.h"

#include <algorithm>

#include "app/options.h"
#include "lib/smbus.h"

namespace app {

namespace {

const char* Letters(RegisterUse use) { return use == RegisterUse::Dump ? "bwi" : "bwcsi"; }

smbus::Request Request(uint8_t address, bool read, uint8_t reg, smbus::Size size, bool pec) {
    smbus::Request r;
    r.address = address;
    r.read = read;
    r.command = reg;
    r.size = size;
    r.pec = pec;
    return r;
}

smbus::Size SizeOf(RegisterMode mode) {
    switch (mode) {
        case RegisterMode::Byte: return smbus::Size::ByteData;
        case RegisterMode::Word: return smbus::Size::WordData;
        case RegisterMode::Pointer: return smbus::Size::Byte;
        case RegisterMode::Block: return smbus::Size::BlockData;
        case RegisterMode::I2cBlock: return smbus::Size::I2cBlockData;
    }
    return smbus::Size::ByteData;
}

[[noreturn]] void Refuse(const std::string& why) { throw BusError(BusFault::BadArgument, why); }

// A register read that went wrong at the chip shows as a hole in a dump;
// what went wrong with the bus or the port ends it.
bool IsHole(const BusError& e) { return e.fault() == BusFault::NoAnswer || e.fault() == BusFault::PecMismatch; }

}  // namespace

std::string RegisterModes(RegisterUse use) {
    const std::string letters = Letters(use);
    std::string text;
    for (size_t i = 0; i < letters.size(); ++i)
        text += (i == 0 ? "" : i + 1 == letters.size() ? " or " : ", ") + std::string(1, letters[i]);
    return text;
}

std::optional<RegisterModeWord> ParseRegisterMode(const std::string& word, RegisterUse use, std::string& error) {
    const std::string letters = Letters(use);
    const bool known = (word.size() == 1 || (word.size() == 2 && word[1] == 'p')) &&
                       letters.find(word[0]) != std::string::npos;
    if (!known) {
        error = "MODE is " + RegisterModes(use) + ", with p after it for PEC (but not after i), not '" + Printable(word) + "'";
        return std::nullopt;
    }
    RegisterModeWord m{static_cast<RegisterMode>(word[0]), word.size() == 2};
    if (m.pec && m.mode == RegisterMode::I2cBlock) {
        error = "an I2C block (i) has no PEC: 'ip' is no mode";
        return std::nullopt;
    }
    return m;
}

RegisterValue GetRegister(BusService& bus, uint8_t address, std::optional<uint8_t> reg, RegisterModeWord mode,
                          unsigned length) {
    RegisterValue got;
    if (!reg) {
        // The chip's current register: a receive byte.
        smbus::Request r = Request(address, true, 0, smbus::Size::Byte, mode.pec);
        bus.smbus(r);
        got.value = r.byte;
        return got;
    }
    if (mode.mode == RegisterMode::Pointer) {
        // The register written alone, then read from: two transactions, as the tools make them.
        smbus::Request point = Request(address, false, *reg, smbus::Size::Byte, mode.pec);
        bus.smbus(point);
        smbus::Request r = Request(address, true, 0, smbus::Size::Byte, mode.pec);
        bus.smbus(r);
        got.value = r.byte;
        return got;
    }
    smbus::Request r = Request(address, true, *reg, SizeOf(mode.mode), mode.pec);
    if (mode.mode == RegisterMode::I2cBlock) {
        if (length < 1 || length > kMaxRegisterBlock) Refuse("an I2C block read of " + std::to_string(length) + " bytes: 1..32");
        r.block[0] = static_cast<uint8_t>(length);
    }
    bus.smbus(r);
    switch (mode.mode) {
        case RegisterMode::Byte: got.value = r.byte; break;
        case RegisterMode::Word: got.value = r.word; break;
        case RegisterMode::Block: got.block.assign(r.block.begin() + 1, r.block.begin() + 1 + r.block[0]); break;
        case RegisterMode::I2cBlock: got.block.assign(r.block.begin() + 1, r.block.begin() + 1 + length); break;
        case RegisterMode::Pointer: break;
    }
    return got;
}

void SetRegister(BusService& bus, uint8_t address, uint8_t reg, RegisterModeWord mode, const std::vector<unsigned>& values) {
    smbus::Request r = Request(address, false, reg, SizeOf(mode.mode), mode.pec);
    const size_t count = values.size();
    switch (mode.mode) {
        case RegisterMode::Pointer:
            if (count != 0) Refuse("mode c writes the register alone, no value");
            break;
        case RegisterMode::Byte:
        case RegisterMode::Word: {
            const unsigned largest = mode.mode == RegisterMode::Byte ? 0xFF : 0xFFFF;
            if (count != 1) Refuse(std::string("mode ") + static_cast<char>(mode.mode) + " writes one value");
            if (values[0] > largest) Refuse("the value " + std::to_string(values[0]) + " is no " +
                                            (mode.mode == RegisterMode::Byte ? "byte (0..255)" : "word (0..65535)"));
            r.byte = static_cast<uint8_t>(values[0]);
            r.word = static_cast<uint16_t>(values[0]);
            break;
        }
        case RegisterMode::Block:
        case RegisterMode::I2cBlock:
            if (count < 1 || count > kMaxRegisterBlock) Refuse("a block writes 1..32 bytes, not " + std::to_string(count));
            r.block[0] = static_cast<uint8_t>(count);
            for (size_t i = 0; i < count; ++i) {
                if (values[i] > 0xFF) Refuse("the value " + std::to_string(values[i]) + " is no byte (0..255)");
                r.block[i + 1] = static_cast<uint8_t>(values[i]);
            }
            break;
    }
    bus.smbus(r);
}

std::vector<std::optional<uint16_t>> DumpRegisters(BusService& bus, uint8_t address, RegisterModeWord mode,
                                                   unsigned first, unsigned last) {
    if (first > last || last > 0xFF) Refuse("registers " + std::to_string(first) + ".." + std::to_string(last) + ": 0..255, the first no greater than the last");
    if (mode.mode == RegisterMode::Pointer || mode.mode == RegisterMode::Block) Refuse("a dump reads in mode b, w or i");
    std::vector<std::optional<uint16_t>> values(last - first + 1);
    if (mode.mode == RegisterMode::I2cBlock) {
        for (unsigned from = first; from <= last; from += kMaxRegisterBlock) {
            const unsigned length = std::min(kMaxRegisterBlock, last - from + 1);
            try {
                const RegisterValue got = GetRegister(bus, address, static_cast<uint8_t>(from), mode, length);
                for (unsigned i = 0; i < length; ++i) values[from - first + i] = got.block[i];
            } catch (const BusError& e) {
                if (!IsHole(e)) throw;
            }
        }
        return values;
    }
    for (unsigned reg = first; reg <= last; ++reg) {
        try {
            values[reg - first] = GetRegister(bus, address, static_cast<uint8_t>(reg), mode).value;
        } catch (const BusError& e) {
            if (!IsHole(e)) throw;
        }
    }
    return values;
}

}  // namespace app
