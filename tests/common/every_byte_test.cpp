// The text rules over every byte value. Plain char is signed on x86-64 and
// unsigned on ARM: a byte read through it compares and indexes differently
// from 80h up. These tests state each rule over 00h-FFh in unsigned terms,
// so a rule that leans on the sign of char fails on one of the two.
#include "common/numbers.h"
#include "common/pstring.h"
#include "host/codec/glyphs.h"
#include "pc/textfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrel {
namespace {

std::string byteText(unsigned b) {
    return std::string(1, static_cast<char>(static_cast<std::uint8_t>(b)));
}

TEST(EveryByte, UpperCasingTouchesOnlyAToZ) {
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        auto expected = static_cast<std::uint8_t>(b >= 0x61 && b <= 0x7A ? b - 0x20 : b);
        EXPECT_EQ(upperCaseChar(static_cast<std::uint8_t>(b)), expected);
        // Through a text: the byte comes back from the PString unchanged but for case.
        Text upper = upperCase(std::string_view(byteText(b)));
        ASSERT_EQ(upper.size(), 1u);
        EXPECT_EQ(upper[0], expected);
        EXPECT_EQ(static_cast<std::uint8_t>(upper.view()[0]), expected);
    }
}

TEST(EveryByte, NumberRuleTakesOnlyDigits) {
    auto digit = [](unsigned b) { return b >= 0x30 && b <= 0x39 ? int(b - 0x30) : -1; };
    auto hexDigit = [&](unsigned b) {
        if (digit(b) >= 0) return digit(b);
        if (b >= 0x41 && b <= 0x46) return int(b - 0x41 + 10);
        if (b >= 0x61 && b <= 0x66) return int(b - 0x61 + 10);
        return -1;
    };
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::string c = byteText(b);
        EXPECT_EQ(parseNumber(c), digit(b) >= 0 ? digit(b) : 0);
        EXPECT_EQ(parseNumber("1" + c), digit(b) >= 0 ? 10 + digit(b) : 0);
        EXPECT_EQ(parseNumber("-" + c), digit(b) >= 0 ? -digit(b) : 0);
        EXPECT_EQ(parseNumber("$" + c), hexDigit(b) >= 0 ? hexDigit(b) : 0);
        EXPECT_EQ(parseNumber("$1" + c), hexDigit(b) >= 0 ? 16 + hexDigit(b) : 0);
        // In front of a digit: a space is skipped, a sign or '$' leads the
        // number, a digit is one; any other byte makes the text no number.
        int before = digit(b) >= 0 ? digit(b) * 10 + 7 : 0;
        if (b == 0x20 || b == 0x2B || b == 0x24) before = 7;
        if (b == 0x2D) before = -7;
        EXPECT_EQ(parseNumber(c + "7"), before);
    }
}

TEST(EveryByte, EachCp437ByteHasItsOwnGlyph) {
    char32_t seen[256] = {};
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        auto byte = static_cast<std::uint8_t>(b);
        char32_t u = host::codec::glyphs::unicodeOf(byte);
        seen[b] = u;
        // Printable ASCII is itself; from 80h up every glyph lies past ASCII.
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(u, char32_t(b));
        }
        if (b >= 0x80) {
            EXPECT_GE(u, char32_t(0x80));
        }
        // The UTF-8 form is the glyph's, and the glyph leads back to its byte
        // (00h is drawn blank, as a space).
        std::string utf8;
        host::codec::glyphs::appendUtf8(utf8, u);
        EXPECT_EQ(host::codec::glyphs::utf8Of(byte), utf8);
        EXPECT_EQ(host::codec::glyphs::cp437Of(u), b == 0 ? std::uint8_t{0x20} : byte);
    }
    for (unsigned a = 1; a < 256; ++a)
        for (unsigned b = a + 1; b < 256; ++b)
            EXPECT_NE(seen[a], seen[b]) << a << " and " << b << " share a glyph";
}

TEST(EveryByte, TextLinesKeepEveryByteButTheirEnds) {
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::string bytes = "A" + byteText(b) + "B\r\nC";
        TextScanner scan{bytes};
        std::vector<std::string> lines;
        while (!scan.eof())
            lines.push_back(scan.readLine().str());
        if (b == 0x0D || b == 0x0A)
            EXPECT_EQ(lines, (std::vector<std::string>{"A", "B", "C"}));
        else if (b == 0x1A)
            EXPECT_EQ(lines, (std::vector<std::string>{"A"}));
        else
            EXPECT_EQ(lines, (std::vector<std::string>{"A" + byteText(b) + "B", "C"}));
    }
}

} // namespace
} // namespace kestrel
