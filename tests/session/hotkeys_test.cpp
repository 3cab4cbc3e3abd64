#include "session/hotkeys.h"

#include "pc/cpu.h"
#include "pc/video.h"
#include "session/kit.h"
#include "session/output.h"
#include "session/shell.h"
#include "session_fixture.h"

#include <optional>
#include <string>

namespace kestrel {
namespace {

using setup::doorSession;

// The screen as it was when the help screen waited for its key: the keyboard
// BIOS is hooked, and the first "read key" call takes a picture.
struct ScreenAtKeyWait {
    static inline pc::Vector bios = nullptr;
    static inline std::vector<std::string> rows;
    static inline std::vector<std::uint8_t> attrs; // attribute of each row's first cell
    static inline bool taken = false;
    static void hook(pc::Registers& r) {
        // The help screen is up: its box in the top row, its prompt in row 20.
        bool helpShown = pc::cellChar(0, 0) == 0xDA && pc::cellChar(0, 19) == '-';
        if (!taken && helpShown && (r.ah() == 0x00 || r.ah() == 0x10)) {
            taken = true;
            rows.clear();
            attrs.clear();
            for (int row = 0; row < 25; ++row) {
                std::string s;
                for (int c = 0; c < 80; ++c)
                    s += static_cast<char>(pc::cellChar(c, row));
                while (!s.empty() && s.back() == ' ')
                    s.pop_back();
                rows.push_back(s);
                attrs.push_back(pc::cellAttr(0, row));
            }
        }
        bios(r);
    }
    static void install() {
        taken = false;
        bios = pc::getVector(0x16);
        pc::setVector(0x16, hook);
    }
};

class HotKeyTest : public test::SessionTest {};

TEST_F(HotKeyTest, InstalledNamesAndHandlers) {
    const auto& names = session::hotKeys.hotKeyNames;
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty())
            listed +=
                std::string(1, static_cast<char>('A' + i)) + "=" + std::string(names[i]) + ";";
    EXPECT_EQ(listed, "C=Forced Chat;D=Drop To Dos;H=Help;I=System Info;");
    int handlers = 0;
    for (auto h : session::input.hotKeyHandlers)
        handlers += h != nullptr;
    EXPECT_EQ(handlers, 4);
}

TEST_F(HotKeyTest, HelpScreenInTheWait) {
    auto& l = remote();
    pc::write("before");
    session::setLocalForeground(13);
    ScreenAtKeyWait::install();
    altKey('h', 10);
    localKeys(" ", 500); // leaves the help screen
    localKeys("q", 600);
    l.send("c", 550); // the caller's key waits until the help is gone
    EXPECT_EQ(getKey(), 'c');

    const auto& rows = ScreenAtKeyWait::rows;
    ASSERT_TRUE(ScreenAtKeyWait::taken);
    EXPECT_EQ(rows[0], "\xDA" + std::string(35, '\xC4') + "\xBF");
    EXPECT_EQ(rows[1], "\xB3 Vandor Software Hot-Key Help Info \xB3");
    EXPECT_EQ(rows[2], "\xC0" + std::string(35, '\xC4') + "\xD9");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], "UP-ARR: Time limit + 2");
    EXPECT_EQ(rows[5], "DN-ARR: Time limit - 2");
    EXPECT_EQ(rows[6], "ALT-C:  Forced Chat");
    EXPECT_EQ(rows[7], "ALT-D:  Drop To Dos");
    EXPECT_EQ(rows[8], "ALT-H:  Help");
    EXPECT_EQ(rows[9], "ALT-I:  System Info");
    EXPECT_EQ(rows[19], "- Any key to continue -");
    EXPECT_EQ(ScreenAtKeyWait::attrs[0] & 0x0F, 14);
    EXPECT_EQ(ScreenAtKeyWait::attrs[4] & 0x0F, 11);
    EXPECT_EQ(ScreenAtKeyWait::attrs[19] & 0x0F, 10);

    // Afterwards the screen and colours are back; the caller saw one line.
    EXPECT_EQ(screenText(0), "before");
    EXPECT_EQ(screenText(1), "Sysop using system, please stand-by....");
    EXPECT_EQ(doorSession.localForeground, 13);
    EXPECT_EQ(pc::textAttr() & 0x0F, 13);
    EXPECT_EQ(sent(), "\r\nSysop using system, please stand-by....\r\n");
    pc::setVector(0x16, ScreenAtKeyWait::bios);
}

TEST_F(HotKeyTest, HelpTakesAnExtendedKeyWhole) {
    altKey('h', 10);
    host.key(host::keycodes::functionKey(1), 100); // F1 leaves the help
    localKeys("q", 200);
    EXPECT_EQ(getKey(), 'q'); // not the ';' of F1's scan code
}

TEST_F(HotKeyTest, SystemInfoInTheWait) {
    doorSession.userFirstName = "JOHN";
    doorSession.userLastName = "SMITH";
    doorSession.localMode = true;
    pc::write("x");
    altKey('i', 10);
    localKeys("q", 2000);
    EXPECT_EQ(getKey(), 'q');
    EXPECT_GE(findRow("       Local: TRUE"), 0);
    EXPECT_GE(findRow("        User: JOHN SMITH"), 0);
    EXPECT_EQ(screenText(0), "x"); // written at the cursor, nothing cleared
}

class ShellTest : public test::SessionTest {
protected:
    // The shell runs only where the sysop asked for the terminal.
    void SetUp() override {
        test::SessionTest::SetUp();
        host.consoleRequested = true;
    }
    static inline pc::Vector doorVector = [](pc::Registers&) {};
};

TEST_F(ShellTest, RunsComspecWithTheScreenAndPortPutAside) {
    auto& l = remote();
    host.environment["COMSPEC"] = "/usr/bin/myshell";
    pc::write("door screen");
    // The door took over vector 60h after program start: the child gets the
    // old one, the door gets its own back.
    session::kit.vectorsTaken = false;
    pc::saveVectors(session::kit.vectors);
    session::kit.vectorsTaken = true;
    pc::Vector original = pc::getVector(0x60);
    pc::setVector(0x60, doorVector);

    static bool vectorWasOriginal = false;
    static pc::Vector expected = nullptr;
    expected = original;
    host.scriptedShell.during = [] {
        vectorWasOriginal = pc::getVector(0x60) == expected;
        pc::clrScr();
        pc::write("child output");
    };
    altKey('d', 10);
    localKeys("q", 100);
    EXPECT_EQ(getKey(), 'q');

    ASSERT_EQ(host.scriptedShell.runs.size(), 1u);
    EXPECT_EQ(host.scriptedShell.runs[0].program, "/usr/bin/myshell");
    EXPECT_TRUE(host.scriptedShell.runs[0].args.empty());
    EXPECT_TRUE(vectorWasOriginal);
    EXPECT_EQ(pc::getVector(0x60), doorVector);
    EXPECT_EQ(screenText(0), "door screen");
    // The reopened port still carries the door's output.
    EXPECT_EQ(sent(), "\r\nSysop dropping to Dos, please stand-by....\r\n"
                      "Sysop has returned...Press any key...\r\n");
    (void)l;
}

TEST_F(ShellTest, TheNoticeGoesOutBeforeThePortClosesForTheShell) {
    // A caller who takes nothing for a while: the notice waits in the door's
    // transmit ring, and closing the port for the shell must not throw it
    // away. A caller who hangs up meanwhile does not keep the shell waiting.
    static const std::string notice = "\r\nSysop dropping to Dos, please stand-by....\r\n";
    struct Case {
        const char* name;
        std::uint64_t busyMs;
        std::optional<std::uint64_t> hangUpMs;
        std::string beforeShell;
    } cases[] = {
        {"slow caller", 300, std::nullopt, notice},
        {"caller gone while the notice waits", 1'000'000, 100, ""},
    };
    static std::string sentBeforeShell;
    static host::scripted::ScriptedLine* watched = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clearScript();
        host.scriptedShell.runs.clear();
        auto& l = remote();
        host.environment["COMSPEC"] = "/usr/bin/myshell";
        l.busyUntilMs = host.virtualClock.now + c.busyMs;
        if (c.hangUpMs) l.hangUpAtMs = host.virtualClock.now + *c.hangUpMs;
        sentBeforeShell = "(the shell did not run)";
        watched = &l;
        host.scriptedShell.during = [] { sentBeforeShell = watched->sent; };
        session::dropToDos();
        EXPECT_EQ(host.scriptedShell.runs.size(), 1u);
        EXPECT_EQ(sentBeforeShell, c.beforeShell);
        if (!c.hangUpMs) {
            EXPECT_EQ(sent(), notice + "Sysop has returned...Press any key...\r\n");
        }
        comm::closePort();
    }
}

TEST_F(ShellTest, ShellOnlyOnTheSysopsOwnScreen) {
    struct Case {
        const char* name;
        std::uint8_t bbsType;
        bool consoleRequested;
        bool runs;
    } cases[] = {
        // A local logon proves nothing of the terminal: it may be a pty a
        // board made, or a wrapper script's under a board.
        {"maintenance logon", 0, false, false},
        {"local logon", 1, false, false},
        {"sysop logon", 2, false, false},
        {"a board's caller (DOOR.SYS)", 11, false, false},
        {"local logon, --console=tty", 1, true, true},
        {"a board's caller, --console=tty", 11, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.scriptedShell.runs.clear();
        host.scriptedLines[0].sent.clear();
        pc::clrScr();
        remote();
        setup::doorSession.bbsType = c.bbsType;
        host.consoleRequested = c.consoleRequested;
        host.environment["COMSPEC"] = "/usr/bin/myshell";
        altKey('d', host.virtualClock.now + 10);
        localKeys("q", host.virtualClock.now + 100);
        EXPECT_EQ(getKey(), 'q');
        EXPECT_EQ(host.scriptedShell.runs.size(), c.runs ? 1u : 0u);
        EXPECT_EQ(findRow(session::shellRefusal) >= 0, !c.runs);
        // The caller learns nothing of a refused shell.
        EXPECT_EQ(sent().empty(), !c.runs);
        comm::closePort();
    }
}

TEST_F(ShellTest, NoComspecRunsNothing) {
    host.environment.erase("COMSPEC");
    altKey('d', 10);
    localKeys("q", 100);
    EXPECT_EQ(getKey(), 'q');
    EXPECT_TRUE(host.scriptedShell.runs.empty());
    EXPECT_GE(findRow("Sysop has returned...Press any key..."), 0);
}

TEST_F(ShellTest, ProgramThatCannotStartIsIgnored) {
    host.scriptedShell.status = -1;
    altKey('d', 10);
    localKeys("q", 100);
    EXPECT_EQ(getKey(), 'q');
    EXPECT_EQ(host.scriptedShell.runs.size(), 1u);
    EXPECT_GE(findRow("Sysop has returned...Press any key..."), 0);
}

} // namespace
} // namespace kestrel
