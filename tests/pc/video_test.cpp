/*
 * Checks the scrolling of text memory byte by byte against a plain model. One table of windows
 * drives both tests: each case resets the screen to 25 or 50 rows, lays a pattern over text memory
 * and keeps a copy, scrolls, and compares the memory with what the model makes of that copy. The
 * copy has to be taken before the scroll, since the code under test changes the same memory in
 * place.
 */
#include "pc/cpu.h"
#include "pc/video.h"
#include "support/fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// INT 10h functions 06h and 07h against a model that moves one cell at a
// time: inside the window (cut to the screen) a cell takes the one `lines`
// rows below (06h) or above (07h) it, or a space in the given attribute where
// there is none; 0 lines, or more than the window's height, blank it all.
struct ScrollCase {
    const char* name;
    // Corners are inclusive and count from 0, so 0, 0, 24, 79 is a full 25-row screen.
    int top, left, bottom, right;
    int lines;
    bool fiftyRows;
};

const ScrollCase scrollCases[] = {
    {"whole rows, one line", 0, 0, 23, 79, 1, false},
    {"whole rows, three lines", 2, 0, 20, 79, 3, false},
    {"whole rows, clear", 0, 0, 24, 79, 0, false},
    {"more lines than rows: clear", 5, 0, 9, 79, 6, false},
    {"as many lines as rows", 5, 0, 9, 79, 5, false},
    {"a window in the middle", 4, 9, 11, 29, 1, false},
    {"a window, two lines", 4, 9, 11, 29, 2, false},
    {"one column", 1, 39, 5, 39, 1, false},
    {"one row", 7, 10, 7, 60, 1, false},
    {"one row, clear", 7, 10, 7, 60, 0, false},
    {"corners past the screen are cut", 20, 70, 40, 120, 1, false},
    {"fifty rows, to the last", 10, 0, 49, 79, 1, true},
    {"fifty rows, corners past the screen", 30, 3, 60, 200, 4, true},
    {"top below bottom: nothing", 10, 0, 5, 79, 1, false},
    {"left right of right: nothing", 0, 50, 5, 40, 1, false},
    {"top below the screen: nothing", 30, 0, 40, 79, 1, false},
};

// The row number is added so that rows stay distinct: with 160-byte rows, 7 * 160 alone shifts a
// row's bytes by 96 modulo 256, which repeats every 8 rows, while 97 does not repeat on the
// screen.
std::vector<std::uint8_t> patterned() {
    std::uint8_t* m = pc::textMemory();
    for (int i = 0; i < pc::maxScreenRows * pc::bytesPerRow; ++i)
        m[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
    return {m, m + pc::maxScreenRows * pc::bytesPerRow};
}

std::vector<std::uint8_t> model(const std::vector<std::uint8_t>& old, const ScrollCase& c,
                                std::uint8_t attr, bool up) {
    // Cells are read from the old copy and written to the new one, so the order of the loops
    // cannot matter, as it would when moving in place.
    std::vector<std::uint8_t> out = old;
    const int rows = c.fiftyRows ? 50 : 25;
    const int right = std::min(c.right, 79), bottom = std::min(c.bottom, rows - 1);
    if (c.top > bottom || c.left > right) return out;
    const int height = bottom - c.top + 1;
    // The height is that of the window after the cut. With rows 5 to 9 it is 5, so 6 lines become
    // 5, every source row falls outside the window and all of it is blanked.
    const int lines = c.lines <= 0 || c.lines > height ? height : c.lines;
    for (int r = c.top; r <= bottom; ++r)
        for (int col = c.left; col <= right; ++col) {
            const int from = up ? r + lines : r - lines;
            const auto at = static_cast<std::size_t>(r * pc::bytesPerRow + col * 2);
            // For rows 4 to 11 moved up by 2, row 9 takes row 11, while rows 10 and 11 have no
            // source and become blank.
            if (from >= c.top && from <= bottom) {
                const auto src = static_cast<std::size_t>(from * pc::bytesPerRow + col * 2);
                out[at] = old[src];
                out[at + 1] = old[src + 1];
            } else {
                out[at] = ' ';
                out[at + 1] = attr;
            }
        }
    return out;
}

class VideoTest : public test::KestrelTest {};

TEST_F(VideoTest, ScrollUpAndDownMatchTheCellModel) {
    for (const ScrollCase& c : scrollCases) {
        SCOPED_TRACE(c.name);
        for (bool up : {true, false}) {
            SCOPED_TRACE(up ? "up" : "down");
            pc::resetVideo(c.fiftyRows ? 50 : 25);
            const std::vector<std::uint8_t> before = patterned();
            const std::uint8_t attr = up ? 0x1E : 0x4F;
            pc::Registers r;
            r.setAh(up ? 0x06 : 0x07);
            r.setAl(static_cast<std::uint8_t>(c.lines));
            r.setBh(attr);
            r.setCh(static_cast<std::uint8_t>(c.top));
            r.setCl(static_cast<std::uint8_t>(c.left));
            r.setDh(static_cast<std::uint8_t>(c.bottom));
            r.setDl(static_cast<std::uint8_t>(c.right));
            pc::intr(0x10, r);
            const std::uint8_t* m = pc::textMemory();
            const std::vector<std::uint8_t> after(m, m + before.size());
            const std::vector<std::uint8_t> want = model(before, c, attr, up);
            for (std::size_t i = 0; i < want.size(); ++i)
                if (after[i] != want[i]) {
                    // With 160-byte rows, byte 325 is reported as cell 2,2 attribute: 325 / 2 % 80
                    // is 2, 325 / 160 is 2, and odd bytes are attributes.
                    ADD_FAILURE() << "first difference: cell " << i / 2 % 80 << ","
                                  << i / pc::bytesPerRow
                                  << (i % 2 != 0 ? " attribute" : " character");
                    break;
                }
        }
    }
}

TEST_F(VideoTest, WholeRowsUpByOneMatchTheCellModel) {
    // The console's line end: the same as function 06h for whole rows.
    for (const ScrollCase& c : scrollCases) {
        SCOPED_TRACE(c.name);
        pc::resetVideo(c.fiftyRows ? 50 : 25);
        const std::vector<std::uint8_t> before = patterned();
        pc::scrollRowsUp(c.top, c.bottom, 0x2C);
        const std::uint8_t* m = pc::textMemory();
        const std::vector<std::uint8_t> after(m, m + before.size());
        // The call takes no columns or line count, so the case's own are replaced; even the case
        // with left beyond right scrolls here.
        ScrollCase wholeRows = c;
        wholeRows.left = 0;
        wholeRows.right = 79;
        wholeRows.lines = 1;
        EXPECT_TRUE(after == model(before, wholeRows, 0x2C, true));
    }
}

} // namespace
} // namespace kestrel
