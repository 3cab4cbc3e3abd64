/*
 * Checks the code page and the colour codes against literal tables. One half maps CP437 bytes to
 * Unicode and UTF-8 and back; the other turns PC attribute bytes into SGR sequences, either
 * complete or as the difference between two attributes. The drawn rows are compared as UTF-8
 * bytes, so this source must be read and compiled as UTF-8.
 */
#include "host/codec/glyphs.h"
#include "support/fixture.h"

#include <set>
#include <string>

namespace kestrel {
namespace {

using host::codec::glyphs::cp437Of;
using host::codec::glyphs::sgr;
using host::codec::glyphs::sgrChange;
using host::codec::glyphs::utf8Of;

class GlyphsTest : public test::KestrelTest {};

// The whole code page as the PC draws it, 32 bytes a line.
const char* const codePage[8] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./0123456789:;<=>?",
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", "`abcdefghijklmnopqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0",
};

// Row and column give the byte: row 4 starts at 4 * 32 = 80h, the Ç. Row 0 starts with a space
// because 00h is drawn blank, and the last row ends in the no-break space of FFh.
TEST_F(GlyphsTest, WholeCodePage) {
    for (int line = 0; line < 8; ++line) {
        SCOPED_TRACE(line);
        std::string drawn;
        for (int i = 0; i < 32; ++i)
            drawn += utf8Of(static_cast<std::uint8_t>(line * 32 + i));
        EXPECT_EQ(drawn, codePage[line]);
    }
}

TEST_F(GlyphsTest, EveryGlyphButBlankIsDistinctAndFoundBack) {
    std::set<char32_t> seen;
    // Starts at 1 because 00h shares its blank with 20h, and the way back from a space leads to
    // 20h.
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        char32_t c = host::codec::glyphs::unicodeOf(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(seen.insert(c).second);
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(cp437Of(c).has_value());
        EXPECT_EQ(*cp437Of(c), b);
    }
    EXPECT_EQ(host::codec::glyphs::unicodeOf(0), U' ');
    EXPECT_EQ(cp437Of(U' '), 0x20);
    // A character outside the page gives an empty optional, not a substitute byte.
    EXPECT_FALSE(cp437Of(U'€').has_value());
    EXPECT_FALSE(cp437Of(0x1F600).has_value());
}

// appendUtf8 is not bound to the code page: U+1F600 has no CP437 byte but still gets its four
// bytes.
TEST_F(GlyphsTest, Utf8Lengths) {
    struct Case {
        const char* name;
        char32_t c;
        const char* utf8;
    } cases[] = {
        {"ASCII", U'A', "A"},
        {"two bytes", U'é', "\xc3\xa9"},
        {"three bytes", U'╔', "\xe2\x95\x94"},
        {"four bytes", 0x1F600, "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string s;
        host::codec::glyphs::appendUtf8(s, c.c);
        EXPECT_EQ(s, c.utf8);
    }
}

// The low four bits are the foreground, bits 4-6 the background, bit 7 the blink. The PC keeps
// blue in bit 0 and red in bit 2, ANSI the reverse, so 1 and 4 swap, as do 3 and 6. 6Eh has
// foreground 8 + 6, giving 90 + 3 = 93, and background 6, giving 43. The leading 0 resets, so the
// result does not depend on earlier colours.
TEST_F(GlyphsTest, SgrOfAttributes) {
    struct Case {
        const char* name;
        std::uint8_t attribute;
        const char* sgr;
    } cases[] = {
        {"light grey on black", 0x07, "\x1b[0;37;40m"},
        {"blue is ANSI 4", 0x01, "\x1b[0;34;40m"},
        {"red is ANSI 1", 0x04, "\x1b[0;31;40m"},
        {"cyan is ANSI 6", 0x03, "\x1b[0;36;40m"},
        {"brown is ANSI 3", 0x06, "\x1b[0;33;40m"},
        {"green, magenta", 0x52, "\x1b[0;32;45m"},
        {"dark grey is bright black", 0x08, "\x1b[0;90;40m"},
        {"light blue on red", 0x49, "\x1b[0;94;41m"},
        {"light cyan on blue", 0x1B, "\x1b[0;96;44m"},
        {"light red on cyan", 0x3C, "\x1b[0;91;46m"},
        {"yellow on brown", 0x6E, "\x1b[0;93;43m"},
        {"white on light grey, blinking", 0xFF, "\x1b[0;97;47;5m"},
        {"black on black, blinking", 0x80, "\x1b[0;30;40;5m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sgr(c.attribute), c.sgr);
    }
}

// There is no leading 0 here, so the result is right only if the terminal really shows the from
// attribute. Blink goes off with 25, which leaves the colours alone. From 07h to E1h, foreground 1
// gives 34, background 6 gives 43 and bit 7 gives 5.
TEST_F(GlyphsTest, SgrChangeGivesOnlyWhatDiffers) {
    struct Case {
        const char* name;
        std::uint8_t from, to;
        const char* sgr;
    } cases[] = {
        {"same", 0x1E, 0x1E, ""},
        {"foreground only", 0x17, 0x1C, "\x1b[91m"},
        {"background only", 0x17, 0x47, "\x1b[41m"},
        {"blink on", 0x07, 0x87, "\x1b[5m"},
        {"blink off", 0x87, 0x07, "\x1b[25m"},
        {"all three: blue on brown, blinking", 0x07, 0xE1, "\x1b[34;43;5m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sgrChange(c.from, c.to), c.sgr);
    }
}

} // namespace
} // namespace kestrel
