/*
 * Runs the number and text helpers against literal results. parseNumber answers 0 both for a text
 * that spells zero and for one that is no number, while exactDecimal reports a refusal through its
 * bool. decimal goes the other way, from integer to digits, and PString silently cuts whatever
 * exceeds its capacity. The tests share no state, so they can run alone and in any order.
 */
#include "common/numbers.h"
#include "common/pstring.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kestrel {
namespace {

// Blanks are skipped in front but spoil the number behind: "   42" is 42, "60 " is 0. The sign
// comes before the dollar, never after it. $2A0 is 2 * 256 + 10 * 16 = 672, and 4294967297 is 2^32
// + 1, of which the low 32 bits leave 1.
TEST(NumberRule, Table) {
    struct Case {
        const char* name;
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"decimal", "60", 60},
        {"leading spaces", "   42", 42},
        {"plus sign", "+7", 7},
        {"minus sign", "-12", -12},
        {"hex with dollar", "$2A0", 672},
        {"hex lower case", "$ff", 255},
        {"signed hex", "-$10", -16},
        {"hex digits without dollar", "2A0", 0},
        {"trailing space", "60 ", 0},
        {"trailing letters", "60x", 0},
        {"empty", "", 0},
        {"spaces only", "   ", 0},
        {"sign only", "-", 0},
        {"dollar only", "$", 0},
        {"space after sign", "- 5", 0},
        {"wraps at 32 bits", "4294967297", 1},
        {"dollar then sign", "$-1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseNumber(c.text), c.value);
    }
}

TEST(NumberRule, StoredInFieldWidth) {
    // The caller keeps the low bits of the field's width.
    EXPECT_EQ(static_cast<std::uint8_t>(parseNumber("270")), 14);
    // 65537 is 65536 + 1, so 16 bits keep the 1, just as 270 = 256 + 14 leaves 14 in a byte.
    EXPECT_EQ(static_cast<std::uint16_t>(parseNumber("65537")), 1);
    EXPECT_EQ(static_cast<std::int16_t>(parseNumber("-1")), -1);
}

// Stricter than parseNumber: blanks, a plus and a dollar are refused too. The 19-digit row would
// still fit a long long, so it is refused for its length and not for overflow.
TEST(ExactDecimal, WholeTextOrNothing) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {
        {"0", true, 0},
        {"4711", true, 4711},
        {"-12", true, -12},
        {"999999999999999999", true, 999999999999999999LL},
        {"1234567890123456789", false, 0}, // 19 characters: refused
        {"", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12a", false, 0},
        {"$1F", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -7, so a write to v during a refusal shows up; a start value of 0 could
        // hide one.
        long long v = -7;
        EXPECT_EQ(exactDecimal(c.text, v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : -7); // untouched when refused
    }
}

TEST(UpperCase, OnlyAsciiLetters) {
    PString<30> name("jos\x82 m\x81ller-z");
    EXPECT_EQ(upperCase(name).view(), "JOS\x82 M\x81LLER-Z");
    // '{' and '`' sit directly after z and before a. A range one too wide would turn them into '['
    // and '@'.
    EXPECT_EQ(upperCase("az{`@"), "AZ{`@");
}

TEST(Decimal, SignedValues) {
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(-32768), "-32768");
    EXPECT_EQ(decimal(2147483647), "2147483647");
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal would
    // have a wider type.
    EXPECT_EQ(decimal(-2147483647 - 1), "-2147483648");
}

// Each job the door writes numbers for: node numbers and screen texts (16-bit,
// signed or not), the colour codes of SGR sequences, the log's clock (two
// digits at least), the year and the widest values.
TEST(Decimal, EachJobsDigits) {
    // minDigits counts digits without the sign, so -7 at width 2 is "-07". A width of 0 still
    // writes the digit.
    struct Case {
        std::int64_t value;
        std::size_t minDigits;
        const char* text;
    } cases[] = {
        {0, 1, "0"},
        {7, 1, "7"},
        {-1, 1, "-1"},
        {-7, 1, "-7"},
        {12, 1, "12"},
        {100, 1, "100"},
        {1234, 1, "1234"},
        {32767, 1, "32767"},
        {-32768, 1, "-32768"},
        {65535, 1, "65535"},
        {0, 2, "00"},
        {7, 2, "07"},
        {10, 2, "10"},
        {59, 2, "59"},
        {100, 2, "100"},
        {1996, 2, "1996"},
        {-7, 2, "-07"},
        {5, 0, "5"},
        {42, 6, "000042"},
        {1, 99, "00000000000000000001"}, // at most 20 digits
        {INT64_MAX, 1, "9223372036854775807"},
        {INT64_MIN, 1, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimal(c.value, c.minDigits), c.text);
    }
}

TEST(PString, OperationsCutAtCapacity) {
    PString<5> s("abcdefgh");
    EXPECT_EQ(s.view(), "abcde");
    s.assign("ab");
    // Two characters are in place, so only "cde" of the five fits.
    s += "cdefg";
    EXPECT_EQ(s.view(), "abcde");
    s += 'x';
    EXPECT_EQ(s.size(), 5u);
    PString<3> t(s);
    EXPECT_EQ(t.view(), "abc");
    Text long255(std::string(300, 'q'));
    EXPECT_EQ(long255.size(), 255u);
    PString<10> e("hello");
    // The position counts from 0 and the length is clipped to what is left.
    e.erase(1, 100);
    EXPECT_EQ(e.view(), "h");
    e.erase(5, 1); // past the end: nothing
    EXPECT_EQ(e.view(), "h");
    EXPECT_EQ(PString<10>("abc").substr(1).view(), "bc");
    // A start past the end gives an empty text, where std::string::substr would throw.
    EXPECT_EQ(PString<10>("abc").substr(7).view(), "");
}

} // namespace
} // namespace kestrel
