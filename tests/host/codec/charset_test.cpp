// Code page 437 and UTF-8 on a caller's line: the door's bytes out, the
// caller's keys in, whole and split at every offset.
#include "host/codec/charset.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

namespace cs = host::codec::charset;

// Encodes the text in two calls on one Encoder, so a sequence begun before the cut must be
// finished from the state the first call left. Nothing flushes the encoder: an ESC at the very end
// of the input would stay held and be absent from the result.
std::string encodeSplit(const std::string& in, std::size_t at) {
    cs::Encoder e;
    std::string out;
    auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    cs::encode(e, p, at, out);
    cs::encode(e, p + at, in.size() - at, out);
    return out;
}

// The decoding twin of encodeSplit. A character cut between its bytes must come out of the second
// call, from what the Decoder kept.
std::string decodeSplit(const std::string& in, std::size_t at) {
    cs::Decoder d;
    std::string out;
    auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    cs::decode(d, p, at, out);
    cs::decode(d, p + at, in.size() - at, out);
    return out;
}

// Only ESC [ opens a sequence, whose bytes pass as they are up to its final letter: in the colour
// row 82h comes after the m and becomes C3 A9. After a bare ESC the next byte is translated as
// usual. 01h has a glyph in the code page, yet here it passes raw like CR and BEL.
TEST(Charset, DoorBytesBecomeUtf8) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"the banner's squares and a box", "\xFE \xC9\xCD\xBB",
         "\xE2\x96\xA0 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"control codes stay commands", "a\r\n\b\a\f\x01", "a\r\n\b\a\f\x01"},
        {"a colour sequence untouched", "\x1b[1;33m\x82", "\x1b[1;33m\xC3\xA9"},
        {"ESC then a glyph", "\x1b\xB0", "\x1b\xE2\x96\x91"},
        {"two ESCs, then a sequence", "\x1b\x1b[0m", "\x1b\x1b[0m"},
        {"ESC [ then a glyph in the sequence stays a byte", "\x1b[\xB0", "\x1b[\xB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bounds include 0 and the full length, so one of the two calls also gets no bytes at
        // all and must change nothing.
        for (std::size_t at = 0; at <= c.in.size(); ++at)
            EXPECT_EQ(encodeSplit(c.in, at), c.out) << "split at " << at;
    }
}

// ESC [ M opens a tune and 0Eh closes it; both go, with everything between. Letters such as m or H
// inside are notes and end nothing. A CR also ends the tune but is itself sent. In the last row
// ESC [ 1 has already been passed on when the second ESC arrives, so it stays in the output.
TEST(Charset, AnsiMusicIsLeftOutOfTheCallersStream) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"a tune between text", "a\x1b[MFT120L4CDE\x0E\xFB", "a\xE2\x88\x9A"},
        {"background music, then colour", "\x1b[MBO3A\x0E\x1b[1;31mX", "\x1b[1;31mX"},
        {"a tune with notes that end other sequences", "\x1b[MCmKHJ\x0Ez", "z"},
        {"the bare introducer", "\x1b[M\x0E", ""},
        {"two tunes in a row", "\x1b[MC\x0E\x1b[MD\x0E.", "."},
        {"a CR ends an unfinished one and stays the line end", "\x1b[MC\r\nnext", "\r\nnext"},
        {"ESC [ m is a colour reset, not music", "\x1b[m\xB0", "\x1b[m\xE2\x96\x91"},
        {"an ESC inside a sequence starts the next: music", "\x1b[1\x1b[MC\x0Ez", "\x1b[1z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t at = 0; at <= c.in.size(); ++at)
            EXPECT_EQ(encodeSplit(c.in, at), c.out) << "split at " << at;
        // One byte at a time, as the serial port sends.
        cs::Encoder e;
        // A single cut gives the encoder two calls; here each of ESC, [ and M arrives in its own,
        // so the state must survive several calls in a row.
        std::string out;
        for (char ch : c.in) {
            auto b = static_cast<std::uint8_t>(ch);
            cs::encode(e, &b, 1, out);
        }
        EXPECT_EQ(out, c.out) << "byte by byte";
    }
}

TEST(Charset, AHeldEscGoesOutWithTheByteAfterIt) {
    // Until the next byte, an ESC may start music: nothing is sent for it yet.
    cs::Encoder e;
    std::string out;
    const std::uint8_t first[] = {'a', 0x1B};
    cs::encode(e, first, sizeof first, out);
    EXPECT_EQ(out, "a");
    // After '[' music is still possible; the '2' rules it out, and the held bytes go out in front
    // of it.
    const std::uint8_t second[] = {'[', '2', 'J'};
    cs::encode(e, second, sizeof second, out);
    EXPECT_EQ(out, "a\x1b[2J");
}

// A byte that breaks a character is not lost with it but read afresh: C3 z gives z, and E0 80 C3
// A9 gives 82h. The overlong rows spell real values in too many bytes: C1 81 is 1 * 64 + 1 = 41h,
// 'A', and E0 80 AF is 2Fh, '/'. ED A0 80 would be U+D800 and F4 90 80 80 U+110000, one past the
// last code point.
TEST(Charset, CallerKeysBecomeCp437) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain keys", "yes\r", "yes\r"},
        {"accented letters", "\xC3\xA9\xC3\xBC", "\x82\x81"},
        {"no CP437 code: dropped",
         "a\xE2\x82\xAC"
         "b",
         "ab"},
        {"a four-byte character: dropped", "\xF0\x9F\x98\x80z", "z"},
        {"broken UTF-8: dropped", "\xC3z\x80", "z"},
        {"a box glyph", "\xE2\x95\x94", "\xC9"},
        {"the lowest two-byte character", "\xC2\xA0", "\xFF"},
        // Overlong forms of 'A' and '/' are no keys; what follows them is.
        {"overlong, two bytes", "\xC1\x81z", "z"},
        {"overlong, three bytes", "\xE0\x80\xAFz", "z"},
        {"overlong, four bytes", "\xF0\x80\x81\x81z", "z"},
        {"overlong NUL", std::string("\xC0\x80z"), "z"},
        {"a surrogate", "\xED\xA0\x80z", "z"},
        {"past U+10FFFF", "\xF4\x90\x80\x80z", "z"},
        {"a lead byte past U+10FFFF", "\xF5\x80\x80\x80z", "z"},
        {"a broken form, then a real key", "\xE0\x80\xC3\xA9", "\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping must not depend on the cut either: the tail of a refused character may arrive
        // in the second call and still gives no key.
        for (std::size_t at = 0; at <= c.in.size(); ++at)
            EXPECT_EQ(decodeSplit(c.in, at), c.out) << "split at " << at;
    }
}

} // namespace
} // namespace kestrel
