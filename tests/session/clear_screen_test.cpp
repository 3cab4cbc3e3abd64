// The caller's clear screen: a form feed, as BBS terminals take it, unless
// the sysop said the callers use today's terminals (--charset=utf8), where
// an ANSI caller gets cursor home and erase screen instead.
#include "session/output.h"
#include "session_fixture.h"

namespace kestrel {
namespace {

class ClearScreenTest : public test::SessionTest {};

TEST_F(ClearScreenTest, FormFeedUnlessTodaysTerminalsAndAnAnsiCaller) {
    struct Case {
        const char* name;
        bool todaysTerminals;
        bool ansi;
        const char* sent;
    } cases[] = {
        {"BBS terminals, ANSI caller", false, true, "\x0c"},
        {"BBS terminals, plain caller", false, false, "\x0c"},
        {"today's terminals, ANSI caller", true, true, "\x1b[H\x1b[2J"},
        {"today's terminals, plain caller", true, false, "\x0c"},
    };
    remote();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.callerClearedByAnsi = c.todaysTerminals;
        setup::doorSession.ansiGraphics = c.ansi;
        line().sent.clear();
        pc::write("old text");
        session::doorClearScreen();
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(screenText(0), "") << "the local window is cleared all the same";
        EXPECT_EQ(pc::whereX(), 1);
        EXPECT_EQ(pc::whereY(), 1);
    }
}

} // namespace
} // namespace kestrel
