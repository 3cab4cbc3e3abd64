/*
 * Lays out 128-byte PCBOARD.SYS records by byte offset, writes them to the node directory and
 * checks what the version 12 and version 14 readers make of them. The readers return nothing:
 * their results land in the global doorSession, so the table tests reset it before each row and
 * then compare it through callerFields(). The number decoding and the version 12 minutes are also
 * tested alone, without a file. Both versions use the same file name but different offsets, which
 * is why each has its own record builder.
 */
#include "pc/console.h"
#include "setup/dropfile.h"
#include "setup/pcboard.h"
#include "setup_support.h"

#include <cmath>
#include <string>

namespace kestrel {
namespace {

using setup::doorSession;

// A Microsoft Binary Format single for a value, as the board's BASIC wrote it.
std::array<std::uint8_t, 4> mbf(double v) {
    // Zero needs its own bytes: frexp gives exponent 0 for it, which would be stored as 128 with
    // an empty mantissa, and that pattern means one half.
    if (v == 0) return {0, 0, 0, 0};
    int e = 0;
    double m = std::frexp(std::fabs(v), &e); // 0.5 <= m < 1
    // Scales the mantissa to 24 bits. For 10, frexp gives 0.625 and e = 4, so bits is 0xA00000 and
    // the result is 00 00 20 84, the "ten" row of MbfValues.
    auto bits = static_cast<std::uint32_t>(std::lround(m * 16777216.0));
    if (bits == 0x1000000) { // rounding carried into the next power of two
        bits >>= 1;
        ++e;
    }
    // Low byte first. The top mantissa bit is set in every nonzero value, so it is masked off and
    // its place holds the sign. The exponent is biased by 128 and must fit a byte: 1e38 has e =
    // 127 and gives 255, the highest possible.
    std::array<std::uint8_t, 4> b{
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>((bits >> 16) & 0x7F), static_cast<std::uint8_t>(e + 128)};
    if (v < 0) b[2] |= 0x80;
    return b;
}

// Starts as 128 spaces, so a field that is not set reads as blank. The put methods overwrite in
// place and return the record for chaining. They check no field width: a long text runs into the
// next field, and one that passes byte 128 makes the record longer.
struct Record {
    std::string bytes = std::string(128, ' ');
    Record& put(std::size_t at, std::string_view text) {
        bytes.replace(at, text.size(), text);
        return *this;
    }
    Record& putMbf(std::size_t at, double v) {
        auto b = mbf(v);
        return put(at, std::string_view(reinterpret_cast<const char*>(b.data()), 4));
    }
    // Stores the two's complement value low byte first, so -20 becomes EC FF.
    Record& putWord(std::size_t at, std::int16_t v) {
        auto u = static_cast<std::uint16_t>(v);
        bytes[at] = static_cast<char>(u & 0xFF);
        bytes[at + 1] = static_cast<char>(u >> 8);
        return *this;
    }
};

// Version 12: speed at 10, name at 14 (25), graphics at 57, times A 72, C 76, B 80.
Record v12(std::string_view speed, std::string_view name, char graphics, double a, double b,
           double c) {
    // The speed must be put before the name. Its field has four bytes, so "19200" reaches offset
    // 14 and the name then covers its last digit: the record holds "1920", and "LOCAL" becomes
    // "LOCA". Version12Records expects the reader to recognise both. The name is cut to 25
    // characters so that it stays inside its own field.
    Record r;
    r.put(10, speed).put(14, name.substr(0, 25)).put(57, std::string(1, graphics));
    r.putMbf(72, a).putMbf(80, b).putMbf(76, c);
    return r;
}

// Version 14: graphics at 11, speed at 13 (5), first name 25 (15), full name 84 (25),
// minutes 109, port 125.
Record v14(char graphics, std::string_view speed, std::string_view first, std::string_view full,
           std::int16_t minutes, char port) {
    // Nothing is cut here, so the texts passed in must fit. A full name above 25 characters would
    // reach the minutes at 109.
    Record r;
    r.put(11, std::string(1, graphics)).put(13, speed).put(25, first).put(84, full);
    r.putWord(109, minutes).put(125, std::string(1, port));
    return r;
}

class PcboardTest : public test::SetupTest {};

// The decoder drops the fraction towards zero, for negative values too, and an exponent byte of 0
// means zero whatever the mantissa holds. The 24-bit mantissa leaves 7 bits for the fraction of
// 86399.99, which is stored as 86399.9921875 and so still drops to 86399.
TEST_F(PcboardTest, MbfValues) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> bytes;
        double value;
    } cases[] = {
        {"zero exponent", {0x12, 0x34, 0x56, 0x00}, 0},
        {"one", {0x00, 0x00, 0x00, 0x81}, 1},
        {"minus one", {0x00, 0x00, 0x80, 0x81}, -1},
        {"ten", {0x00, 0x00, 0x20, 0x84}, 10},
        {"hundred", {0x00, 0x00, 0x48, 0x87}, 100},
        {"3600", {0x00, 0x00, 0x61, 0x8C}, 3600},
        {"one half drops to 0", {0x00, 0x00, 0x00, 0x80}, 0},
        {"1.5 drops to 1", {0x00, 0x00, 0x40, 0x81}, 1},
        {"-1.5 drops to -1", {0x00, 0x00, 0xC0, 0x81}, -1},
        {"86399.99 drops to 86399", mbf(86399.99), 86399},
        {"largest", {0xFF, 0xFF, 0x7F, 0xFF}, std::ldexp(16777215.0, 127 - 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setup::mbfToReal(c.bytes), c.value);
    }
}

// The minutes are C - (B - A) in seconds, divided by 60, rounded and held within 0 to 255. In the
// first row 960 - (700 - 100) = 360 gives 6; 90 seconds are 1.5 and round up to 2, while 89 give
// 1.
TEST_F(PcboardTest, Version12Minutes) {
    struct Case {
        const char* name;
        double a, b, c;
        int minutes;
    } cases[] = {
        {"C - (B - A)", 100, 700, 960, 6},
        {"a half rounds up", 500, 500, 90, 2},
        {"just below a half", 500, 500, 89, 1},
        {"fractions dropped first", 100.9, 700.2, 960.7, 6},
        {"an hour", 3600, 3600, 3600, 60},
        {"above 255 cut", 0, 0, 86400, 255},
        {"exactly 255", 0, 0, 15300, 255},
        {"negative gives 0", 0, 7200, 60, 0},
        {"minus a half gives 0", 500, 500, -30, 0},
        {"huge values", 0, -1e38, 1e38, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Speed, name and graphics are filler here; the row varies the three times alone.
        Record r = v12("9600", "X", '1', c.a, c.b, c.c);
        setup::PcboardRecord rec{};
        std::copy(r.bytes.begin(), r.bytes.end(), rec.begin());
        EXPECT_EQ(setup::pcboard12Minutes(rec), c.minutes);
    }
}

// Expected values follow the order of CallerFields: first, last, access, minutes, graphics, port,
// baud, local. Names come out in upper case with the words after the first joined, and a NUL
// separates words like a space. Only '0' turns graphics off, so the blank of a short file still
// gives 3.
TEST_F(PcboardTest, Version12Records) {
    using F = test::CallerFields;
    std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"local",
         v12("LOCAL", "JOHN SMITH", '1', 0, 0, 3600).bytes,
         {"JOHN", "SMITH", 0, 60, 3, 0, 300, true}},
        {"19200",
         v12("19200", "JOHN SMITH", '1', 0, 0, 600).bytes,
         {"JOHN", "SMITH", 0, 10, 3, 0, 19200, false}},
        {"1200",
         v12("1200", "JOHN SMITH", '1', 0, 0, 600).bytes,
         {"JOHN", "SMITH", 0, 10, 3, 0, 1200, false}},
        {"2400",
         v12("2400", "JOHN SMITH", '1', 0, 0, 600).bytes,
         {"JOHN", "SMITH", 0, 10, 3, 0, 2400, false}},
        {"4800",
         v12("4800", "JOHN SMITH", '1', 0, 0, 600).bytes,
         {"JOHN", "SMITH", 0, 10, 3, 0, 4800, false}},
        {"9600",
         v12("9600", "JOHN SMITH", '1', 0, 0, 600).bytes,
         {"JOHN", "SMITH", 0, 10, 3, 0, 9600, false}},
        {"300",
         v12("300 ", "JOHN SMITH", '1', 0, 0, 600).bytes,
         {"JOHN", "SMITH", 0, 10, 3, 0, 300, false}},
        {"three words",
         v12("2400", "john van dyke", '1', 100, 700, 960).bytes,
         {"JOHN", "VANDYKE", 0, 6, 3, 0, 2400, false}},
        {"NUL padded name",
         v12("2400", "CHER" + nul + nul + "X", '1', 0, 0, 60).bytes,
         {"CHER", "X", 0, 1, 3, 0, 2400, false}},
        {"no graphics",
         v12("2400", "A B", '0', 0, 0, 60).bytes,
         {"A", "B", 0, 1, 1, 0, 2400, false}},
        {"graphics N is still graphics",
         v12("2400", "A B", 'N', 0, 0, 60).bytes,
         {"A", "B", 0, 1, 3, 0, 2400, false}},
        {"name cut at 25",
         v12("2400", "A " + std::string(30, 'b'), '1', 0, 0, 60).bytes,
         {"A", std::string(23, 'B'), 0, 1, 3, 0, 2400, false}},
        {"short file reads spaces",
         v12("2400", "A B", '1', 0, 0, 60).bytes.substr(0, 40),
         {"A", "B", 0, 0, 3, 0, 2400, false}},
        {"empty file", "", {"", "", 0, 0, 3, 0, 300, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        // Access 77 and local mode differ from what the remote rows expect, so those rows pass
        // only if the reader itself sets both fields.
        doorSession.accessLevel = 77;
        doorSession.localMode = true;
        doorSession.comPort = 0;
        doorSession.baudRate = 0;
        writeFile("PCBOARD.SYS", c.bytes);
        setup::readPcboard12();
        EXPECT_EQ(test::callerFields(), c.expected);
    }
}

// Unlike version 12, the last name keeps its inner spaces, only 'Y' gives graphics 3, and access
// is 50 in every row. Port 0, a port that is no digit, or the speed word "Local" makes the session
// local. The speed is kept in 16 bits: 99999 - 65536 = 34463. In the file cut at 100 bytes the
// minutes read as two spaces, 0x2020 = 8224.
TEST_F(PcboardTest, Version14Records) {
    using F = test::CallerFields;
    std::string nuls(10, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote",
         v14('Y', "38400", "John", "John Smith", 45, '2').bytes,
         {"JOHN", "SMITH", 50, 45, 3, 2, 38400, false}},
        {"port 0 is local",
         v14('Y', "38400", "John", "John Smith", 45, '0').bytes,
         {"JOHN", "SMITH", 50, 45, 3, 0, 38400, true}},
        {"speed word is local",
         v14('N', "Local", "Sysop", "Sysop Person", 999, '1').bytes,
         {"SYSOP", "PERSON", 50, 999, 1, 0, 0, true}},
        {"speed with leading space",
         v14('N', " 2400", "A", "A B", 5, '1').bytes,
         {"A", "B", 50, 5, 1, 1, 2400, false}},
        {"graphics 7",
         v14('7', "2400", "A", "A B", 5, '1').bytes,
         {"A", "B", 50, 5, 1, 1, 2400, false}},
        {"graphics lower-case y",
         v14('y', "2400", "A", "A B", 5, '1').bytes,
         {"A", "B", 50, 5, 1, 1, 2400, false}},
        {"no space in the full name",
         v14('Y', "2400", "Cher", "Cher" + std::string(21, '\0'), 5, '1').bytes,
         {"CHER", "CHER", 50, 5, 3, 1, 2400, false}},
        {"one name padded with spaces",
         v14('Y', "2400", "Cher", "Cher", 5, '1').bytes,
         {"CHER", " ", 50, 5, 3, 1, 2400, false}},
        {"last name of three words",
         v14('Y', "2400", "John", "John van Dyke", 5, '1').bytes,
         {"JOHN", "VAN DYKE", 50, 5, 3, 1, 2400, false}},
        {"NUL padding trimmed",
         v14('Y', "2400", "Ann" + nuls, "Ann Lee" + nuls, 5, '3').bytes,
         {"ANN", "LEE", 50, 5, 3, 3, 2400, false}},
        {"spaces only keep one",
         v14('Y', "2400", "", "", 5, '1').bytes,
         {" ", " ", 50, 5, 3, 1, 2400, false}},
        {"negative minutes",
         v14('Y', "2400", "A", "A B", -20, '1').bytes,
         {"A", "B", 50, -20, 3, 1, 2400, false}},
        {"port not a digit",
         v14('Y', "2400", "A", "A B", 5, 'x').bytes,
         {"A", "B", 50, 5, 3, 0, 2400, true}},
        {"speed wraps at 16 bits",
         v14('Y', "99999", "A", "A B", 5, '1').bytes,
         {"A", "B", 50, 5, 3, 1, 34463, false}},
        {"short file reads spaces",
         v14('Y', "2400", "A", "A B", 5, '1').bytes.substr(0, 100),
         {"A", "B", 50, 8224, 3, 0, 2400, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.comPort = 0;
        doorSession.baudRate = 0;
        writeFile("pcboard.sys", c.bytes); // as a Linux board names it
        setup::readPcboard14();
        EXPECT_EQ(test::callerFields(), c.expected);
    }
}

TEST_F(PcboardTest, DropPathIsUsed) {
    // writeFile creates no directories, so the path has to exist first. The drop path is given in
    // DOS form, with backslashes and upper case, and must still lead to this lower-case directory.
    std::filesystem::create_directories(nodeDir / "bbs" / "node2");
    writeFile("bbs/node2/PCBOARD.SYS", v14('Y', "2400", "A", "A B", 5, '1').bytes);
    doorSession.dropPath = "BBS\\NODE2\\";
    setup::readPcboard14();
    // No PCBOARD.SYS lies in the node directory itself, so this speed can come only from the file
    // under the drop path.
    EXPECT_EQ(doorSession.baudRate, 2400);
}

} // namespace
} // namespace kestrel
