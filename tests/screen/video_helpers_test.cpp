/*
 * Checks the screen helpers against a simulated PC: adapter detection, cursor shape, saving and
 * restoring the text screen, and upper-casing. The adapter tests swap the handlers of interrupts
 * 10h and 11h, so the helpers see another machine through the same BIOS calls they make anyway.
 * The save tests write through the console or straight into video memory, save, spoil the screen,
 * restore and compare.
 */
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "screen/video_helpers.h"
#include "support/fixture.h"

namespace kestrel {
namespace {

// Other machines for the adapter checks: the video BIOS of the PC with its
// EGA information service answered differently or not at all, and other
// equipment words.
enum class Ega { colour, monochrome, absent };
// The answers live at namespace scope because an interrupt handler is handed nothing but the
// registers; machine() sets both before it installs the handlers.
Ega egaKind = Ega::colour;
std::uint16_t equipmentWord = 0x0023;

// Answers only the EGA information call (AH=12h, BL=10h) itself. A present EGA returns BL
// different from the 10h it was asked with, while an absent one leaves it. Other calls go on to
// the PC's own video BIOS, so cursor calls still work.
void otherVideoBios(pc::Registers& r) {
    if (r.ah() == 0x12 && r.bl() == 0x10) {
        if (egaKind == Ega::absent) return; // no such service: BX unchanged
        r.setBh(egaKind == Ega::colour ? 0 : 1);
        r.setBl(3);
        return;
    }
    pc::videoBios(r);
}
void otherEquipment(pc::Registers& r) {
    r.ax = equipmentWord;
}

std::uint16_t cursorShape() {
    pc::Registers r;
    r.setAh(0x03);
    pc::intr(0x10, r);
    return r.cx;
}

class VideoHelpersTest : public test::KestrelTest {
protected:
    void machine(Ega ega, std::uint16_t equipment) {
        egaKind = ega;
        equipmentWord = equipment;
        pc::setVector(0x10, otherVideoBios);
        pc::setVector(0x11, otherEquipment);
    }
};

struct AdapterCase {
    const char* name;
    Ega ega;
    std::uint16_t equipment; // bits 5-4: initial video mode
    bool fiftyRows;
    bool egaPresent;
    std::uint8_t kind;
    std::uint16_t segment;
    std::uint16_t height;
    std::uint16_t cursor; // start line, end line after showCursor
};

const AdapterCase adapterCases[] = {
    {"VGA colour, 25 rows", Ega::colour, 0x0023, false, true, 3, 0xB800, 16, 0x0E0F},
    {"VGA colour, 50 rows", Ega::colour, 0x0023, true, true, 3, 0xB800, 8, 0x0607},
    {"EGA with a monochrome display", Ega::monochrome, 0x0033, false, true, 2, 0xB000, 16, 0x0E0F},
    {"monochrome adapter", Ega::absent, 0x0031, false, false, 0, 0xB000, 14, 0x0C0D},
    {"CGA, 80 columns", Ega::absent, 0x0021, false, false, 1, 0xB800, 8, 0x0607},
    {"CGA, 40 columns", Ega::absent, 0x0011, false, false, 1, 0xB800, 8, 0x0607},
    {"no initial mode given", Ega::absent, 0x0001, false, false, 1, 0xB800, 8, 0x0607},
};

TEST_F(VideoHelpersTest, Adapters) {
    for (const AdapterCase& c : adapterCases) {
        SCOPED_TRACE(c.name);
        // Without a fresh start the 50-row mode of the second case would carry over into the
        // third, which expects height 16.
        pc::reset();
        if (c.fiftyRows) pc::textMode(pc::colourTextMode | pc::font8x8);
        machine(c.ega, c.equipment);
        EXPECT_EQ(screen::egaPresent(), c.egaPresent);
        EXPECT_EQ(screen::detectAdapter(), c.kind);
        EXPECT_EQ(screen::textScreenSegment(), c.segment);
        EXPECT_EQ(screen::characterHeight(), c.height);
        screen::hideCursor();
        // Bit 5 of the start line turns the cursor off.
        EXPECT_EQ(cursorShape(), 0x2000);
        screen::showCursor();
        EXPECT_EQ(cursorShape(), c.cursor);
    }
}

TEST_F(VideoHelpersTest, NothingIsCached) {
    EXPECT_EQ(screen::detectAdapter(), 3);
    machine(Ega::absent, 0x0031);
    EXPECT_EQ(screen::detectAdapter(), 0);
}

TEST_F(VideoHelpersTest, SaveChangeRestore) {
    pc::window(1, 1, 80, 24);
    pc::textColor(14);
    pc::write("first screen");
    pc::gotoXY(70, 24);
    pc::textBackground(1);
    pc::write("bottom");
    pc::gotoXY(12, 7);
    // 80 columns by 25 rows, two bytes a cell, so attributes are compared along with characters.
    std::vector<std::uint8_t> before(pc::textMemory(), pc::textMemory() + 4000);
    screen::saveScreen();
    EXPECT_EQ(screen::screenSave.screenSaveColumn, 12);
    EXPECT_EQ(screen::screenSave.screenSaveRow, 7);

    pc::clrScr();
    pc::write("help screen");
    pc::gotoXY(1, 20);
    screen::restoreScreen();
    EXPECT_EQ(std::vector<std::uint8_t>(pc::textMemory(), pc::textMemory() + 4000), before);
    EXPECT_EQ(screenText(0), "first screen");
    EXPECT_EQ(attrAt(0, 0), 0x0E);
    EXPECT_EQ(pc::whereX(), 12);
    EXPECT_EQ(pc::whereY(), 7);
}

TEST_F(VideoHelpersTest, SecondSaveOverwritesTheFirst) {
    pc::write("one");
    screen::saveScreen();
    pc::clrScr();
    pc::write("two");
    pc::gotoXY(5, 5);
    screen::saveScreen();
    pc::clrScr();
    screen::restoreScreen();
    EXPECT_EQ(screenText(0), "two");
    EXPECT_EQ(pc::whereX(), 5);
}

// The save covers 25 rows whatever the mode, yet the cursor comes back even to row 30, beyond
// them.
TEST_F(VideoHelpersTest, FiftyRowsSaveTheFirstTwentyFive) {
    pc::textMode(pc::colourTextMode | pc::font8x8);
    for (int row = 1; row <= 50; ++row) {
        pc::gotoXY(1, row);
        pc::write("row " + std::to_string(row));
    }
    pc::gotoXY(3, 30);
    screen::saveScreen();
    pc::clrScr();
    pc::gotoXY(1, 40);
    pc::write("shell");
    screen::restoreScreen();
    EXPECT_EQ(screenText(0), "row 1");
    EXPECT_EQ(screenText(24), "row 25");
    EXPECT_EQ(screenText(25), ""); // as the program in between left it
    EXPECT_EQ(screenText(39), "shell");
    EXPECT_EQ(pc::whereX(), 3);
    EXPECT_EQ(pc::whereY(), 30);
}

// Row 25 was valid when saved but lies outside the 24-row window at restore, so the cursor stays
// at 9, 9.
TEST_F(VideoHelpersTest, RestoredCursorOutsideTheWindowIsIgnored) {
    pc::window(1, 1, 80, 25);
    pc::gotoXY(4, 25);
    screen::saveScreen();
    pc::window(1, 1, 80, 24);
    pc::gotoXY(9, 9);
    screen::restoreScreen();
    EXPECT_EQ(pc::whereX(), 9);
    EXPECT_EQ(pc::whereY(), 9);
}

TEST_F(VideoHelpersTest, MonochromeSavesFromB000) {
    machine(Ega::absent, 0x0031);
    // Offsets 0 and 3999 are the first and last bytes of the 25 rows, so a copy that falls short
    // at either end shows.
    std::uint8_t* mono = pc::farPointer(pc::monoTextSegment, 0);
    mono[0] = 'M';
    mono[3999] = 0x70;
    screen::saveScreen();
    mono[0] = ' ';
    mono[3999] = 0;
    screen::restoreScreen();
    EXPECT_EQ(mono[0], 'M');
    EXPECT_EQ(mono[3999], 0x70);
    EXPECT_EQ(pc::cellChar(0, 0), ' '); // the colour screen is not touched
}

TEST_F(VideoHelpersTest, TextHelpers) {
    // CP437: 81h is u with diaeresis, A4h is n with tilde.
    EXPECT_EQ(screen::upperCaseText(Text("j\x81rgen n\xA4o z")), "J\x81RGEN N\xA4O Z");
    EXPECT_EQ(screen::upperCaseText(Text("ABC 123 {}")), "ABC 123 {}");
}

} // namespace
} // namespace kestrel
