#include "session/chat.h"

#include "session/output.h"
#include "session_fixture.h"

namespace kestrel {
namespace {

using setup::doorSession;

class ChatTest : public test::SessionTest {
protected:
    // Runs a chat with the sysop's keys typed from `atMs` on, ESC at the end.
    void chat(std::string_view sysopKeys, std::uint64_t atMs = 10) {
        localKeys(sysopKeys, atMs);
        localKeys("\x1b", atMs + 1000);
        session::sysopChat();
    }
    // The row where chat text starts: below "Chat mode enabled. ESC exits.".
    int chatRow() const { return findRow("Chat mode enabled. ESC exits.") + 1; }
};

TEST_F(ChatTest, BackspaceWipesOnBothScreens) {
    auto& l = remote();
    doorSession.ansiGraphics = false;
    chat("hello\b");
    int row = chatRow();
    ASSERT_GT(row, 0);
    EXPECT_EQ(screenText(row), "hell\x1b");
    EXPECT_EQ(sent(), "\r\nChat mode enabled. ESC exits.\r\nhello\b \b\x1b");
    (void)l;
}

TEST_F(ChatTest, WrapMovesTheWordAfterBackspace) {
    remote();
    doorSession.ansiGraphics = false;
    // 66 characters and a space, then hello, a backspace and more letters:
    // the word crossing column 75 is "hell" plus what followed.
    chat(std::string(66, 'a') + " hello\bworld");
    int row = chatRow();
    EXPECT_EQ(screenText(row), std::string(66, 'a'));
    EXPECT_EQ(screenText(row + 1), "hellworld\x1b");
}

TEST_F(ChatTest, LineWithoutSpacesBreaksAtColumn75) {
    remote();
    doorSession.ansiGraphics = false;
    chat(std::string(80, 'x'));
    int row = chatRow();
    EXPECT_EQ(screenText(row), std::string(75, 'x'));
    EXPECT_EQ(screenText(row + 1), std::string(5, 'x') + "\x1b");
    std::string caller = sent();
    EXPECT_NE(caller.find(std::string(75, 'x') + "\r\n" + std::string(5, 'x')), std::string::npos);
}

TEST_F(ChatTest, EnterStartsANewLineAndResetsTheWrap) {
    remote();
    doorSession.ansiGraphics = false;
    chat("one two\rthree");
    int row = chatRow();
    EXPECT_EQ(screenText(row), "one two");
    EXPECT_EQ(screenText(row + 1), "three\x1b");
    EXPECT_NE(sent().find("one two\r\nthree"), std::string::npos);
}

TEST_F(ChatTest, ColoursOnlyForAnAnsiCaller) {
    struct Case {
        const char* name;
        bool ansi;
        const char* sent;
    } cases[] = {
        {"ANSI caller", true,
         "\r\n\x1b[1;31mChat mode enabled. ESC "
         "exits.\r\n\x1b[1;34ms\x1b[1;33mc\x1b[1;34m\x1b\x1b[0;37m"},
        {"plain caller", false, "\r\nChat mode enabled. ESC exits.\r\nsc\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& l = remote();
        l.sent.clear();
        pc::clrScr();
        doorSession.ansiGraphics = c.ansi;
        session::setLocalForeground(7);
        std::uint64_t t = host.virtualClock.now;
        localKeys("s", t + 10);
        l.send("c", t + 100);
        localKeys("\x1b", t + 200);
        session::sysopChat();
        EXPECT_EQ(sent(), c.sent);
        int row = chatRow();
        // The sysop's s in light blue, the caller's c in yellow (when ANSI).
        EXPECT_EQ(attrAt(0, row) & 0x0F, c.ansi ? 9 : 7);
        EXPECT_EQ(attrAt(1, row) & 0x0F, c.ansi ? 14 : 7);
        EXPECT_EQ(doorSession.localForeground, 7);
    }
}

TEST_F(ChatTest, HotKeysWorkInsideChat) {
    // ALT-C in a chat starts a chat within the chat; its ESC leaves it and
    // the outer chat goes on until its own ESC.
    altKey('c', 10);
    localKeys("a", 100);
    altKey('c', 200);
    localKeys("b", 300);
    localKeys("\x1b", 400);
    localKeys("c", 500);
    localKeys("\x1b", 600);
    localKeys("z", 700);
    EXPECT_EQ(getKey(), 'z');
    int banners = 0;
    for (int r = 0; r < 24; ++r)
        if (screenText(r) == "Chat mode enabled. ESC exits.") ++banners;
    EXPECT_EQ(banners, 2);
}

TEST_F(ChatTest, SystemInfoInsideChat) {
    doorSession.userFirstName = "JOHN";
    altKey('c', 10);
    altKey('i', 100);
    localKeys("\x1b", 1000);
    localKeys("z", 1100);
    EXPECT_EQ(getKey(), 'z');
    EXPECT_GE(findRow("        User: JOHN"), 0);
}

} // namespace
} // namespace kestrel
