// SPDX-License-Identifier: MIT
// Fuzz target: the terminal's key decoder, from the bytes a terminal sends
// to the PC keys the console gets (ESC and keys, the escape sequences of
// keys in every encoding, UTF-8, the terminal's answers). Never a crash;
// never more keys out than bytes in; every Ctrl-C byte out as one
// Ctrl-Break, whatever it cut short, and no more Ctrl-Breaks than Ctrl-C
// bytes and sequences (each starts with an ESC) together; an extended key
// always with a scan code; nothing held back after a pause.
//
// Input: the bytes as read from the terminal, except 0xFF, which escapes
// the byte after it: 0x00 is a pause (the ESC delay passing with nothing
// more), any other byte is that byte (0xFF 0xFF is 0xFF).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console/key_decoder.h"

namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kEsc = 27;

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
    size_t bytes = 0;
    size_t ctrlCs = 0;
    size_t escs = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0xFF && i + 1 < size) {
            b = data[++i];
            if (b == 0) {
                decoder.idle(out);
                if (decoder.pending()) Fault("still pending after a pause, bytes", bytes);
                continue;
            }
        }
        ++bytes;
        if (b == kCtrlC) ++ctrlCs;
        if (b == kEsc) ++escs;
        decoder.feed(b, out);
    }
    decoder.idle(out);
    if (out.keys + out.breaks > bytes) Fault("more keys out than bytes in", bytes);
    if (out.breaks < ctrlCs) Fault("a Ctrl-C byte without its Ctrl-Break, Ctrl-C bytes", ctrlCs);
    if (out.breaks > ctrlCs + escs) Fault("Ctrl-Breaks from nothing, Ctrl-C bytes", ctrlCs);

    // After the pause nothing is pending: a plain key comes out as itself.
    const size_t before = out.keys;
    decoder.feed('a', out);
    if (out.keys != before + 1 || out.last.ch != 'a') Fault("the decoder held something after a pause, keys", before);
    return 0;
}
