#include "host/keycodes.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "support/fixture.h"

namespace kestrel {
namespace {

class ConsoleTest : public test::KestrelTest {};

TEST_F(ConsoleTest, ScrollsInsideTheWindowOnly) {
    pc::window(1, 1, 80, 24);
    for (int i = 1; i <= 24; ++i)
        pc::writeLine("line " + std::to_string(i));
    pc::gotoXY(1, 1);
    pc::setCursor(0, 24);
    for (int c = 0; c < 80; ++c)
        pc::memory()[pc::linear(0xB800, static_cast<std::uint16_t>(24 * 160 + c * 2))] = 'S';
    pc::gotoXY(1, 24);
    pc::textBackground(1);
    pc::write("last");
    pc::writeLine();
    // The 24-line window scrolled: line 1 is gone, the status row is untouched.
    EXPECT_EQ(screenText(0), "line 3");
    EXPECT_EQ(screenText(21), "line 24");
    EXPECT_EQ(screenText(22), "last");
    EXPECT_EQ(screenText(23), "");
    EXPECT_EQ(attrAt(0, 23), 0x17); // the new row in the current attribute
    EXPECT_EQ(screenRow(24), std::string(80, 'S'));
    EXPECT_EQ(pc::whereY(), 24);
}

TEST_F(ConsoleTest, ControlCharacters) {
    pc::window(5, 3, 20, 10);
    pc::write("ab");
    pc::writeChar(8);
    pc::write("X");
    EXPECT_EQ(screenText(2).substr(4), "aX");
    pc::writeChar(13);
    pc::writeChar(8); // BS in the first column stays
    EXPECT_EQ(pc::whereX(), 1);
    int bells = host.scriptedTerminal.bells;
    pc::writeChar(7);
    EXPECT_EQ(host.scriptedTerminal.bells, bells + 1);
    EXPECT_EQ(screenText(2).substr(4), "aX"); // BEL changed no cell
    pc::writeChar(10);                        // LF keeps the column
    pc::write("c");
    EXPECT_EQ(pc::whereX(), 2);
    EXPECT_EQ(pc::whereY(), 2);
}

TEST_F(ConsoleTest, WrapAtTheLastColumn) {
    pc::window(1, 1, 80, 24);
    pc::write(std::string(79, '-'));
    EXPECT_EQ(pc::whereX(), 80);
    pc::write("|");
    // Writing the 80th column moves the cursor to the next row at once.
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 2);
    EXPECT_EQ(pc::cellChar(79, 0), '|');
    // At the bottom right corner the window scrolls at once.
    pc::gotoXY(80, 24);
    pc::write("Z");
    EXPECT_EQ(pc::whereY(), 24);
    EXPECT_EQ(pc::cellChar(79, 22), 'Z');
}

TEST_F(ConsoleTest, ColoursAttributeAndClears) {
    pc::textBackground(4);
    pc::textColor(14 + pc::blinkBit);
    EXPECT_EQ(pc::textAttr(), 0xCE);
    pc::textBackground(9); // folds to 1, keeps foreground and blink
    EXPECT_EQ(pc::textAttr(), 0x9E);
    pc::textColor(3); // clears blink, keeps background
    EXPECT_EQ(pc::textAttr(), 0x13);
    pc::window(1, 1, 80, 24);
    pc::write("hello world");
    pc::gotoXY(6, 1);
    pc::textBackground(2);
    pc::clrEol();
    EXPECT_EQ(screenText(0), "hello");
    EXPECT_EQ(attrAt(79, 0), 0x23);
    pc::gotoXY(81, 1); // outside the window: ignored
    EXPECT_EQ(pc::whereX(), 6);
    pc::clrScr();
    EXPECT_EQ(screenText(0), "");
    EXPECT_EQ(attrAt(10, 23), 0x23);
    EXPECT_EQ(attrAt(10, 24), 0x07); // below the window
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 1);
}

TEST_F(ConsoleTest, ThroughTheBiosSameCells) {
    pc::setDirectVideo(false);
    pc::window(1, 1, 80, 24);
    pc::textColor(10);
    pc::write("bios");
    EXPECT_EQ(screenText(0), "bios");
    EXPECT_EQ(attrAt(0, 0), 0x0A);
    EXPECT_EQ(pc::whereX(), 5);
}

TEST_F(ConsoleTest, LineInputWithBackspace) {
    host.keys("john vax");
    host.key(0x0E08);
    host.keys("n dyke\r");
    pc::window(1, 1, 80, 24);
    pc::write("Name: ");
    Text typed = pc::readLine();
    EXPECT_EQ(typed, "john van dyke");
    EXPECT_EQ(screenText(0), "Name: john van dyke");
    EXPECT_EQ(pc::whereY(), 2);
    EXPECT_EQ(pc::whereX(), 1);
}

TEST_F(ConsoleTest, LineInputKeepsAtMost255) {
    host.keys(std::string(300, 'k') + "\r");
    EXPECT_EQ(pc::readLine().size(), 255u);
}

TEST_F(ConsoleTest, ExtendedKeysAsZeroThenScanCode) {
    host.key(host::keycodes::extended(host::keycodes::scan::up));
    host.key(host::keycodes::altKeyWord('c'));
    host.keys("a");
    EXPECT_TRUE(pc::keyPressed());
    EXPECT_EQ(pc::readKey(), 0);
    EXPECT_TRUE(pc::keyPressed()); // the held-back scan code counts
    EXPECT_EQ(pc::readKey(), 0x48);
    EXPECT_EQ(pc::readKey(), 0);
    EXPECT_EQ(pc::readKey(), 0x2E);
    EXPECT_EQ(pc::readKey(), 'a');
    EXPECT_FALSE(pc::keyPressed());
}

TEST_F(ConsoleTest, DelayTakesVirtualTimeAndKeepsKeys) {
    host.keys("x", 500);
    std::uint64_t start = host.virtualClock.now;
    pc::delay(2000);
    EXPECT_EQ(host.virtualClock.now - start, 2000u);
    EXPECT_TRUE(pc::keyPressed());
    EXPECT_EQ(pc::readKey(), 'x');
}

TEST_F(ConsoleTest, TextModesAndLastMode) {
    EXPECT_EQ(pc::lastMode(), 3);
    pc::textMode(3 + pc::font8x8);
    EXPECT_EQ(pc::screenRows(), 50);
    EXPECT_EQ(pc::lastMode(), 3 + pc::font8x8);
    EXPECT_EQ(pc::windowBottom(), 49);
    pc::gotoXY(1, 50);
    pc::write("bottom");
    EXPECT_EQ(screenText(49), "bottom");
    pc::textMode(3);
    EXPECT_EQ(pc::screenRows(), 25);
    EXPECT_EQ(screenText(0), "");
}

TEST_F(ConsoleTest, ScrollLockFlagFollowsTheHost) {
    host.scriptedIndicators.scroll = true;
    EXPECT_EQ(pc::peekByte(0x40, 0x17) & pc::scrollLockBit, pc::scrollLockBit);
    host.scriptedIndicators.scroll = false;
    EXPECT_EQ(pc::peekByte(0x40, 0x17) & pc::scrollLockBit, 0);
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

TEST_F(ConsoleTest, NoLocalKeyboardAnswersWaitsWithEnter) {
    // A door started without a terminal must not hang on a local prompt.
    host.scriptedTerminal.isPresent = false;
    EXPECT_FALSE(pc::keyPressed());
    EXPECT_EQ(pc::readKey(), 13);
    EXPECT_EQ(pc::readLine(), "");
    // Keys that did arrive are still taken first.
    host.keys("ab\r");
    EXPECT_EQ(pc::readLine(), "ab");
}

} // namespace
} // namespace kestrel
