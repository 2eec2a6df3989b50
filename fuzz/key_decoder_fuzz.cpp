// SPDX-License-Identifier: MIT
// Fuzz target: the terminal's key decoder, the stage between what ncurses
// reads and the PC keys the console gets (Alt+key, UTF-8, sequences no
// terminfo entry names). Never a crash; never more keys out than values in;
// every Ctrl-C out as exactly one Ctrl-Break, whatever it cut short; an
// extended key always with a scan code; nothing held back after a pause.
//
// Input: the values as wgetch returns them, one byte each, except 0xFF,
// which escapes the byte after it: 0x00 is a pause (nothing more to read for
// now), 0xFF the byte 0xFF itself, any other k the ncurses key value
// 0400 + k (KEY_DOWN, KEY_F(n), ...).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/key_decoder.h"

namespace {

constexpr int kCtrlC = 3;
constexpr int kFirstKeyValue = 0400;  // ncurses' KEY_MIN - 1

[[noreturn]] void Fault(const char* what, size_t detail) {
    std::fprintf(stderr, "%s: %zu\n", what, detail);
    std::abort();
}

class Count final : public platform::KeyEvents {
public:
    void key(platform::KeyCode k) override {
        if (k.ch == 0 && k.scan == 0) Fault("an extended key without a scan code, after keys", keys);
        ++keys;
        last = k;
    }
    void ctrlBreak() override { ++breaks; }
    size_t keys = 0;
    size_t breaks = 0;
    platform::KeyCode last{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::KeyDecoder decoder;
    Count out;
    size_t values = 0;
    size_t ctrlCs = 0;
    for (size_t i = 0; i < size; ++i) {
        int value = data[i];
        if (value == 0xFF && i + 1 < size) {
            const int k = data[++i];
            if (k == 0) {
                decoder.idle(out);
                continue;
            }
            value = k == 0xFF ? 0xFF : kFirstKeyValue + k;
        }
        ++values;
        if (value == kCtrlC) ++ctrlCs;
        decoder.feed(value, out);
    }
    decoder.idle(out);
    if (out.keys + out.breaks > values) Fault("more keys out than values in", values);
    if (out.breaks != ctrlCs) Fault("Ctrl-C typed and Ctrl-Breaks delivered differ, Ctrl-C typed", ctrlCs);

    // After the pause nothing is pending: a plain key comes out as itself.
    const size_t before = out.keys;
    decoder.feed('a', out);
    if (out.keys != before + 1 || out.last.ch != 'a') Fault("the decoder held something after a pause, keys", before);
    return 0;
}
