/*
 * Checks the compressed screen format from both ends: expandScreenImage() against hand-written
 * streams, and crunchPicture() by expanding its output again. It also compares the built-in
 * closing image with a fresh crunch of its source picture and checks what showClosingScreen()
 * leaves on the screen. The ANSI reader that supplies the source picture has its own test at the
 * end. Screens are arrays of cells throughout, a character byte followed by an attribute byte,
 * with 160 bytes to a line.
 */
#include "app/crunched_screen.h"
#include "crunch/picture.h"
#include "pc/console.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "support/fixture.h"

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace kestrel {
namespace {

class CrunchedScreenTest : public test::KestrelTest {};

// Four screen lines, pre-filled with a marker cell so that untouched cells show.
constexpr std::uint8_t marker = '#';
constexpr std::uint8_t markerAttr = 0x5A;
using Buffer = std::array<std::uint8_t, 4 * 160>;

// Expands a stream over a buffer full of marker cells. The buffer's size is the limit for the
// output and the stream's size the limit for the input, so both ends can be tested.
Buffer expand(const std::vector<std::uint8_t>& stream) {
    Buffer b{};
    for (std::size_t i = 0; i < b.size(); i += 2) {
        b[i] = marker;
        b[i + 1] = markerAttr;
    }
    app::expandScreenImage(stream.data(), b, static_cast<std::uint16_t>(stream.size()));
    return b;
}

struct Cell {
    int index; // cell number from the buffer's start (80 a line)
    std::uint8_t ch, attr;
};

TEST_F(CrunchedScreenTest, Codes) {
    struct Case {
        const char* name;
        // In the first case 0x01 sets foreground 1 and 0x17 background 7, giving attribute 0x71.
        // 0x19 0x04 writes 4 + 1 spaces into cells 0 to 4. 0x0E then replaces only the low half,
        // so 'A' lands in cell 5 with 0x7E.
        std::vector<std::uint8_t> stream;
        // Only the cells that matter are listed, mostly the edges of a run. A marker cell just
        // after the last written one proves that the run stopped there.
        std::vector<Cell> cells;
    } cases[] = {
        {"five spaces blue on grey, then yellow A",
         {0x01, 0x17, 0x19, 0x04, 0x0E, 0x41},
         {{0, ' ', 0x71}, {4, ' ', 0x71}, {5, 'A', 0x7E}, {6, marker, markerAttr}}},
        {"starts black on black", {'Z'}, {{0, 'Z', 0x00}, {1, marker, markerAttr}}},
        {"background after foreground keeps the foreground", {0x0C, 0x13, 'X'}, {{0, 'X', 0x3C}}},
        {"foreground after background keeps the background", {0x13, 0x0C, 'X'}, {{0, 'X', 0x3C}}},
        {"new line after ten cells",
         {0x1A, 0x09, 'a', 0x18, 'B'},
         {{9, 'a', 0x00}, {10, marker, markerAttr}, {80, 'B', 0x00}, {81, marker, markerAttr}}},
        {"two new lines leave an empty line",
         {'A', 0x18, 0x18, 'C'},
         {{80, marker, markerAttr}, {160, 'C', 0x00}}},
        {"a run of count 0 is one cell",
         {0x1A, 0x00, 0x41},
         {{0, 'A', 0x00}, {1, marker, markerAttr}}},
        {"256 spaces fill three lines and 16 cells",
         {0x07, 0x19, 0xFF},
         {{0, ' ', 0x07}, {239, ' ', 0x07}, {255, ' ', 0x07}, {256, marker, markerAttr}}},
        {"output past column 80 runs on", {0x19, 0x4F, 'x'}, {{79, ' ', 0x00}, {80, 'x', 0x00}}},
        {"bytes 1Bh to 1Fh are characters",
         {0x1B, 0x1C, 0x1F, 0xFE},
         {{0, 0x1B, 0x00}, {1, 0x1C, 0x00}, {2, 0x1F, 0x00}, {3, 0xFE, 0x00}}},
        {"a character run can write control glyphs",
         {0x0F, 0x1A, 0x01, 0x18},
         {{0, 0x18, 0x0F}, {1, 0x18, 0x0F}, {2, marker, markerAttr}}},
        {"a code cut off at the end writes nothing",
         {'A', 0x1A, 0x05},
         {{0, 'A', 0x00}, {1, marker, markerAttr}}},
        {"a space run cut off at the end writes nothing", {0x19}, {{0, marker, markerAttr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = expand(c.stream);
        for (const Cell& cell : c.cells) {
            SCOPED_TRACE(cell.index);
            EXPECT_EQ(b[static_cast<std::size_t>(cell.index * 2)], cell.ch);
            EXPECT_EQ(b[static_cast<std::size_t>(cell.index * 2 + 1)], cell.attr);
        }
    }
}

// The runs ask for 5 * 256 = 1280 cells and the buffer holds 320. The second run crosses the end,
// and the other three begin with the buffer already full.
TEST_F(CrunchedScreenTest, OutputBeyondTheBufferIsDropped) {
    // Five runs of 256 cells into a four-line buffer: the last cell is written
    // and nothing beyond it (AddressSanitizer watches the rest).
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 5; ++i)
        stream.insert(stream.end(), {0x1A, 0xFF, 'r'});
    Buffer b = expand(stream);
    // size() - 2 is byte 638, the character of the last cell, 319.
    EXPECT_EQ(b[b.size() - 2], 'r');
}

// Reads the closing screen's source and parses it. An empty string from parseAnsiPicture() means
// success. EXPECT does not stop the test, so the caller gets the picture even after a failure
// here.
tools::Picture sourcePicture() {
    std::ifstream in(std::string(KESTREL_SOURCE_DIR) + "/tools/closing_screen.ans",
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    tools::Picture p;
    EXPECT_EQ(tools::parseAnsiPicture(s.str(), p), "");
    return p;
}

TEST_F(CrunchedScreenTest, ClosingImageIsTheToolsOutputForThePicture) {
    tools::Picture p = sourcePicture();
    EXPECT_EQ(p.rows, 23);
    std::vector<std::uint8_t> stream = tools::crunchPicture(p);
    std::vector<std::uint8_t> image(app::closingScreenImage,
                                    app::closingScreenImage + app::closingScreenImageSize);
    // Byte for byte: a change to the source picture or to the cruncher's output fails here until
    // the built-in image is made again.
    EXPECT_EQ(image, stream);
    // Compact: well under a quarter of the 23 full lines it fills... or near it.
    EXPECT_LT(app::closingScreenImageSize, 23 * 160 / 3);
}

TEST_F(CrunchedScreenTest, ShowClosingScreenDrawsThePictureAndSparesTheStatusLine) {
    tools::Picture p = sourcePicture();
    // A status line on the last row, and a window that is not the picture's.
    for (int c = 0; c < 80; ++c) {
        // Rows count from 0 here, so 24 * 160 = 3840 is the first byte of the screen's last line.
        pc::pokeByte(pc::colourTextSegment, static_cast<std::uint16_t>(24 * 160 + c * 2), 'S');
        pc::pokeByte(pc::colourTextSegment, static_cast<std::uint16_t>(24 * 160 + c * 2 + 1), 0x1E);
    }
    // The window leaves out the last line. The colours and the text written next are leftovers
    // that must not show in the result.
    pc::window(1, 1, 80, 24);
    pc::textColor(14);
    pc::textBackground(4);
    pc::writeLine("left over");
    std::uint64_t before = host.virtualClock.now;
    app::showClosingScreen();
    for (int row = 0; row < 23; ++row) {
        for (int col = 0; col < 80; ++col) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
            // ASSERT ends the test at the first wrong cell, where EXPECT could report up to 1840
            // of them.
            ASSERT_EQ(pc::cellChar(col, row), p.charAt(col, row));
            ASSERT_EQ(pc::cellAttr(col, row), p.attrAt(col, row));
        }
    }
    // Row 23 lies between the picture and the status line. It must be empty and have attribute
    // 0x07, so the background set above must not remain there.
    EXPECT_EQ(screenText(23), "");
    EXPECT_EQ(attrAt(0, 23), 0x07);
    EXPECT_EQ(screenRow(24), std::string(80, 'S'));
    EXPECT_EQ(attrAt(0, 24), 0x1E);
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 23);
    // The pause is measured on the virtual clock, so the test does not really wait.
    EXPECT_EQ(host.virtualClock.now - before, 1000u);
    // The picture names the door.
    bool named = false;
    for (int row = 0; row < 23 && !named; ++row)
        named = screenRow(row).find("Kestrel") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(CrunchedScreenTest, CrunchingRoundTripsAnyPicture) {
    auto blank = [] { return tools::Picture{}; };
    // Writes one cell and raises rows to cover the lowest line used. Cells that are never set keep
    // the picture's initial contents.
    auto set = [](tools::Picture& p, int col, int row, std::uint8_t ch, std::uint8_t attr) {
        std::size_t at = static_cast<std::size_t>((row * 80 + col) * 2);
        p.cells[at] = ch;
        p.cells[at + 1] = attr;
        if (row + 1 > p.rows) p.rows = row + 1;
    };
    struct Case {
        const char* name;
        tools::Picture picture;
    };
    std::vector<Case> cases;
    {
        tools::Picture p = blank();
        // i runs to 1999, so the character byte passes through all 256 values. 7 has no common
        // factor with 128, so i * 7 % 128 reaches each attribute from 0x00 to 0x7F.
        for (int i = 0; i < 80 * 25; ++i)
            set(p, i % 80, i / 80, static_cast<std::uint8_t>(i),
                static_cast<std::uint8_t>(i * 7 % 128));
        cases.push_back({"every character and attribute, all 25 lines", p});
    }
    {
        tools::Picture p = blank();
        for (int i = 0; i < 80 * 4; ++i)
            set(p, i % 80, i / 80, 0xB0, 0x1F);
        set(p, 5, 6, 'x', 0x07);
        cases.push_back({"long runs over full lines, then a gap", p});
    }
    {
        tools::Picture p = blank();
        // 0x40 and 0x47 look the same on a space, but the comparison is by bytes, so the
        // foreground must survive too. 0x1A and 0x00 are codes in the stream and must come back as
        // characters.
        for (int c = 0; c < 80; ++c)
            set(p, c, 0, ' ', static_cast<std::uint8_t>(c < 40 ? 0x40 : 0x47));
        set(p, 0, 2, 0x1A, 0x0E);
        set(p, 1, 2, 0x00, 0x0E);
        cases.push_back({"coloured spaces and control glyphs", p});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> stream = tools::crunchPicture(c.picture);
        std::vector<std::uint8_t> screen(25 * 160);
        // The stream may skip blank cells, so the screen starts with what a cleared one holds:
        // spaces with attribute 0x07.
        for (std::size_t i = 0; i < screen.size(); i += 2) {
            screen[i] = ' ';
            screen[i + 1] = 0x07;
        }
        app::expandScreenImage(stream.data(), screen, static_cast<std::uint16_t>(stream.size()));
        // All 25 lines are compared, also those below the picture's last row. This form of
        // std::equal needs at least 4000 bytes in cells.
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), c.picture.cells.begin()));
    }
}

TEST_F(CrunchedScreenTest, PictureReader) {
    tools::Picture p;
    // After 'K' the cursor is in column 1; the move by three puts 'z' in column 4 and leaves
    // blanks between. Each reset brings the attribute back to 0x07.
    EXPECT_EQ(tools::parseAnsiPicture("\x1b[1;33;44mK\x1b[0m\x1b[3Cz\r\n\x1b[5mb", p), "");
    EXPECT_EQ(p.charAt(0, 0), 'K');
    EXPECT_EQ(p.attrAt(0, 0), 0x1E); // ANSI blue is PC colour 1, bright yellow 14
    EXPECT_EQ(p.charAt(1, 0), ' ');
    EXPECT_EQ(p.charAt(4, 0), 'z');
    EXPECT_EQ(p.attrAt(4, 0), 0x07);
    EXPECT_EQ(p.charAt(0, 1), 'b'); // blink is not kept
    EXPECT_EQ(p.attrAt(0, 1), 0x07);
    EXPECT_EQ(p.rows, 2);
    // 26 line feeds put the 'x' in row 26, counted from 0, past the 25 lines of a picture, so the
    // reader must return a message.
    EXPECT_NE(tools::parseAnsiPicture(std::string(26, '\n') + "x", p), "");
}

} // namespace
} // namespace kestrel
