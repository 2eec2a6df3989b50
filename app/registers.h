// SPDX-License-Identifier: MIT
// A chip's registers as the command-line I2C tools reach them, for every
// front end (pcfbus get, set and dump, Python's Fixture): the tools' modes,
// each the SMBus transaction it names on the one SMBus mapping (lib/smbus.h),
// words low byte first as SMBus sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_service.h"

namespace app {

// The tools' mode letters.
enum class RegisterMode : char {
    Byte = 'b',      // read or write byte data
    Word = 'w',      // read or write word data
    Pointer = 'c',   // the register written alone (send byte), then a byte read (receive byte)
    Block = 's',     // SMBus block read or write: the count, then the bytes
    I2cBlock = 'i',  // I2C block read or write: the bytes from the register on
};

struct RegisterModeWord {
    RegisterMode mode = RegisterMode::Byte;
    bool pec = false;  // a p after the letter; not for I2C blocks
};

enum class RegisterUse { Get, Set, Dump };

// A mode word ("b", "wp", "i") for that use: nullopt, and in error the
// reason, when it is none of the use's (get: b w c s i, set: b w c s i,
// dump: b w i; p after all but i).
std::optional<RegisterModeWord> ParseRegisterMode(const std::string& word, RegisterUse use, std::string& error);
// The letters a use takes, for messages: "b, w, c, s or i".
std::string RegisterModes(RegisterUse use);

constexpr unsigned kMaxRegisterBlock = 32;

// What a register read gave: a byte or a word, or a block's bytes.
struct RegisterValue {
    uint16_t value = 0;
    std::vector<uint8_t> block;  // s and i: the bytes (an SMBus block without its count)
};

// Only inside BusService::call(). Each throws the BusError of its SMBus
// transaction (NoAnswer naming the byte that was not acknowledged, ...).
// get: reg none is the chip's current register (a receive byte, mode b
// only); length is the I2C block's, 1..32.
RegisterValue GetRegister(BusService& bus, uint8_t address, std::optional<uint8_t> reg, RegisterModeWord mode,
                          unsigned length = kMaxRegisterBlock);
// set: values are one byte (b), one word (w), none (c: the register alone)
// or 1..32 bytes (s, i).
void SetRegister(BusService& bus, uint8_t address, uint8_t reg, RegisterModeWord mode,
                 const std::vector<unsigned>& values);
// dump: registers first..last, each a byte (b), a word (w, the word read at
// each register) or read in I2C blocks of up to 32 (i); nullopt for a
// register that gave no answer or a wrong PEC. A bus that is not idle, a
// failed port and the like end it with their BusError.
std::vector<std::optional<uint16_t>> DumpRegisters(BusService& bus, uint8_t address, RegisterModeWord mode,
                                                   unsigned first = 0, unsigned last = 0xFF);

}  // namespace app
