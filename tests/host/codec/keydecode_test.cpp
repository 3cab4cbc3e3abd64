/*
 * Drives the key decoder with terminal bytes and compares the 16-bit key words it appends. feed
 * takes one byte and may hold it back while it could begin something longer; flush stands for a
 * pause on the line and settles what is held; pending tells whether anything is. One table serves
 * two tests: first part by part with a flush after each, then its single-part rows again with a
 * check at every cut.
 */
#include "host/codec/keydecode.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

using host::codec::keydecode::feed;
using host::codec::keydecode::flush;
using host::codec::keydecode::KeyDecoder;
using host::codec::keydecode::pending;
using Keys = std::vector<std::uint16_t>;

class KeyDecodeTest : public test::KestrelTest {};

// Each part is fed byte by byte; between parts (and after the last) the
// terminal saw no byte for a while and flushes the decoder.
struct Case {
    const char* name;
    // A second part means a pause in the middle, which can change the meaning: ESC c in one part
    // is ALT-C, in two parts it is Escape and then c.
    std::vector<std::string> parts;
    // The words in order of arrival; an empty list means that the bytes are used up without giving
    // a key.
    Keys keys;
};

// The high byte is the PC scan code, the low byte the character: a is 1E61h, ALT-A 1E00h.
// Characters from UTF-8 carry no scan code, so é is 0082h. A byte that proves to be no UTF-8
// counts as ALT plus its low seven bits: E3h is 63h, c, hence 2E00h. The second CSI parameter is
// the modifier, 2 for Shift, 3 for ALT and 5 for Ctrl. An over-long CSI is swallowed up to its
// final byte, but a pause ends that, and the bytes after it are plain keys again.
const Case cases[] = {
    // Plain keys and control characters.
    {"letters and digits", {"aZ1 "}, {0x1E61, 0x2C5A, 0x0231, 0x3920}},
    {"enter, tab, backspace", {"\r\t\b"}, {0x1C0D, 0x0F09, 0x0E08}},
    {"DEL is Backspace", {"\x7f"}, {0x0E08}},
    {"Ctrl-A and Ctrl-C", {"\x01\x03"}, {0x1E01, 0x2E03}},
    {"Ctrl-@", {std::string(1, '\0')}, {0x0300}},
    {"punctuation", {"[~/"}, {0x1A5B, 0x297E, 0x352F}},
    // ESC and ALT as ESC prefix.
    {"lone Escape after a pause", {"\x1b"}, {0x011B}},
    {"Escape, pause, letter", {"\x1b", "c"}, {0x011B, 0x2E63}},
    {"ALT-C",
     {"\x1b"
      "c"},
     {0x2E00}},
    {"ALT-Shift-C",
     {"\x1b"
      "C"},
     {0x2E00}},
    {"ALT-X ALT-1 ALT-=",
     {"\x1bx\x1b"
      "1\x1b="},
     {0x2D00, 0x7800, 0x8300}},
    {"ALT-O typed alone", {"\x1bO"}, {0x1800}},
    {"ALT-[ typed alone", {"\x1b["}, {0x011B, 0x1A5B}},
    {"Escape then a key without ALT form", {"\x1b!"}, {0x011B, 0x0221}},
    {"Escape Escape", {"\x1b\x1b"}, {0x011B, 0x011B}},
    {"Escape then a cursor key", {"\x1b\x1b[A"}, {0x011B, 0x4800}},
    {"Escape then Enter", {"\x1b\r"}, {0x011B, 0x1C0D}},
    // 8-bit meta: bytes that are no UTF-8.
    {"meta-c (E3h, then no continuation)",
     {"\xe3"
      "d"},
     {0x2E00, 0x2064}},
    {"meta-c at the end", {"\xe3"}, {0x2E00}},
    {"meta-x (F8h, never UTF-8)", {"\xf8"}, {0x2D00}},
    {"meta-a (E1h) then a real UTF-8 letter", {"\xe1\xc3\xa9"}, {0x1E00, 0x0082}},
    {"lone continuation byte, meta-space has no key", {"\xa0"}, {}},
    {"meta with cursor key after it", {"\xe3\x1b[B"}, {0x2E00, 0x5000}},
    // UTF-8 characters of code page 437.
    {"e acute", {"\xc3\xa9"}, {0x0082}},
    {"box corner and block", {"\xe2\x95\x94\xe2\x96\x88"}, {0x00C9, 0x00DB}},
    {"smiley is 01h", {"\xe2\x98\xba"}, {0x0001}},
    {"house is 7Fh", {"\xe2\x8c\x82"}, {0x007F}},
    {"no-break space is FFh", {"\xc2\xa0"}, {0x00FF}},
    {"character outside CP437 is dropped",
     {"\xe2\x82\xac"
      "a"},
     {0x1E61}},
    {"four-byte character is dropped",
     {"\xf0\x9f\x98\x80"
      "b"},
     {0x3062}},
    {"overlong form is no character", {"\xe0\x82\xa9"}, {}},
    {"UTF-8 split by a pause: meta-C, then a lone continuation", {"\xc3", "\xa9"}, {0x2E00}},
    // Cursor and editing keys: xterm (CSI and SS3), vt220, Linux console, rxvt.
    {"cursor keys CSI", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"cursor keys SS3", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"xterm Home End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"vt220 editing keys",
     {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"},
     {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100}},
    {"rxvt Home End", {"\x1b[7~\x1b[8~"}, {0x4700, 0x4F00}},
    {"Ctrl-Left Ctrl-Right", {"\x1b[1;5D\x1b[1;5C"}, {0x7300, 0x7400}},
    {"ALT-Up Ctrl-PgDn Ctrl-Del", {"\x1b[1;3A\x1b[6;5~\x1b[3;5~"}, {0x9800, 0x7600, 0x9300}},
    {"rxvt Shift-Ins Ctrl-Home", {"\x1b[2$\x1b[7^"}, {0x5200, 0x7700}},
    {"Shift-Tab", {"\x1b[Z"}, {0x0F00}},
    {"keypad Enter", {"\x1bOM"}, {0x1C0D}},
    // Function keys.
    {"F1-F4 SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F5 vt220",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F1-F5 Linux console",
     {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F6-F12",
     {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     {0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
    {"Shift-F1 Ctrl-F10 ALT-F12", {"\x1b[1;2P\x1b[21;5~\x1b[24;3~"}, {0x5400, 0x6700, 0x8C00}},
    {"SS3 with a lone modifier", {"\x1bO2Q"}, {0x5500}},
    // Sequences that mean no key are dropped whole.
    {"unknown CSI final", {"\x1b[5Xa"}, {0x1E61}},
    {"unknown vt220 number", {"\x1b[99~b"}, {0x3062}},
    {"private parameters (mouse report)", {"\x1b[<0;12;5Mc"}, {0x2E63}},
    {"focus report", {"\x1b[I\x1b[O"}, {}},
    {"unknown SS3", {"\x1bOzq"}, {0x1071}},
    {"Linux console unknown", {"\x1b[[Zd"}, {0x2064}},
    {"unfinished CSI at a pause", {"\x1b[1;5", "e"}, {0x1265}},
    {"CSI broken by a control byte", {"\x1b[12\rx"}, {0x1C0D, 0x2D78}},
    {"CSI broken by a new sequence", {"\x1b[12\x1b[A"}, {0x4800}},
    {"over-long CSI", {"\x1b[" + std::string(100, '1') + "~z"}, {0x2C7A}},
    {"over-long CSI cut by a pause",
     {"\x1b[" + std::string(40, '2'), "7~y"},
     {0x0837, 0x297E, 0x1579}},
};

// One decoder serves all the parts, so a flush that left something behind would spoil the part
// after it. The flush after the last part is needed too: a lone ESC gives 011Bh only then.
Keys decodeParts(const std::vector<std::string>& parts) {
    KeyDecoder d;
    Keys keys;
    for (const std::string& part : parts) {
        for (char c : part)
            feed(d, static_cast<std::uint8_t>(c), keys);
        flush(d, keys);
    }
    // Not fatal, so the keys are still returned and compared when this fails.
    EXPECT_FALSE(pending(d));
    return keys;
}

TEST_F(KeyDecodeTest, Table) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeParts(c.parts), c.keys);
    }
}

// The bytes of one read can end anywhere; whatever has come out before the
// rest arrives must already be the right keys (no half sequence leaks out as
// keys), and the whole gives the same result.
TEST_F(KeyDecodeTest, TableSplitAtEveryByte) {
    for (const Case& c : cases) {
        // Rows with several parts need the flush between them, which this loop does not give.
        if (c.parts.size() != 1) continue;
        const std::string& bytes = c.parts[0];
        // The last cut is the full length: everything has been fed and only the flush is still to
        // come.
        for (std::size_t at = 0; at <= bytes.size(); ++at) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(at));
            KeyDecoder d;
            Keys keys;
            for (std::size_t i = 0; i < at; ++i)
                feed(d, static_cast<std::uint8_t>(bytes[i]), keys);
            // Must be an ASSERT: std::equal walks c.keys for as long as keys lasts and would read
            // past its end if keys were longer.
            ASSERT_LE(keys.size(), c.keys.size());
            // What is out so far must be the start of the expected list. With ESC [ A cut after
            // the [, an Escape word sent too early would stand where 4800h belongs.
            EXPECT_TRUE(std::equal(keys.begin(), keys.end(), c.keys.begin()));
            for (std::size_t i = at; i < bytes.size(); ++i)
                feed(d, static_cast<std::uint8_t>(bytes[i]), keys);
            // The only flush of this test. One at the cut would mean a pause and settle ESC [ as
            // Escape and a plain [.
            flush(d, keys);
            EXPECT_EQ(keys, c.keys);
        }
    }
}

TEST_F(KeyDecodeTest, HoldsOnlyWhatCouldStartASequence) {
    KeyDecoder d;
    Keys keys;
    // A plain letter cannot begin a sequence, so its word is out at once.
    feed(d, 'q', keys);
    EXPECT_FALSE(pending(d));
    feed(d, 0x1B, keys);
    EXPECT_TRUE(pending(d));
    feed(d, '[', keys);
    feed(d, 'A', keys);
    EXPECT_FALSE(pending(d));
    // A UTF-8 lead byte waits as an ESC does, since the next byte decides between a character and
    // a meta key.
    feed(d, 0xC3, keys);
    EXPECT_TRUE(pending(d));
    // C3h is still held and has given no word; a flush would make it meta-C, 2E00h.
    EXPECT_EQ(keys, (Keys{0x1071, 0x4800}));
}

// Every byte value after ESC and after a UTF-8 lead byte, then a pause:
// nothing stays held and no key word is 0.
TEST_F(KeyDecodeTest, EveryByteAfterAPrefixResolves) {
    // ESC, then lead bytes of two-, three- and four-byte characters. After the last two, one more
    // byte can never complete the character, so those pairs depend on the flush or on the form
    // being broken.
    for (int prefix : {0x1B, 0xC3, 0xE2, 0xF0}) {
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(std::to_string(prefix) + " " + std::to_string(b));
            // A fresh decoder for each pair, so that a byte left held by one cannot change the
            // next.
            KeyDecoder d;
            Keys keys;
            feed(d, static_cast<std::uint8_t>(prefix), keys);
            feed(d, static_cast<std::uint8_t>(b), keys);
            flush(d, keys);
            EXPECT_FALSE(pending(d));
            // Two bytes give two words at most: ESC ! is Escape and !, while ESC c joins into one.
            EXPECT_LE(keys.size(), 2u);
            // NUL is the byte most likely to give a 0; alone it is 0300h, Ctrl-@, in the table
            // above.
            for (std::uint16_t k : keys)
                EXPECT_NE(k, 0);
        }
    }
}

} // namespace
} // namespace kestrel
