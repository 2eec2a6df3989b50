// SPDX-License-Identifier: MIT
// Code page 437 as the C library's converter knows it: both directions for
// every code of the upper half.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

#include "platform/console/cp437.h"

namespace platform {
namespace {

TEST(Cp437, UpperHalfAgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no IBM437 converter";
    for (int code = 0x80; code <= 0xFF; ++code) {
        char in = static_cast<char>(code);
        unsigned char out[4] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << "code " << code;
        const char32_t expected = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
        EXPECT_EQ(UnicodeFromCp437(static_cast<uint8_t>(code)), expected) << "code " << code;
        EXPECT_EQ(Cp437FromUnicode(expected), static_cast<uint8_t>(code)) << "code " << code;
    }
    iconv_close(cd);
    EXPECT_EQ(Cp437FromUnicode(U'A'), std::nullopt) << "ASCII is not looked up";
    EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), std::nullopt) << "euro sign";
}

}  // namespace
}  // namespace platform
