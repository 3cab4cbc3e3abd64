/*
 * Runs the door kit's start-up on a scripted host and checks what it leaves in doorSession, on the
 * screen, on the caller's line and in the exit routines. A test writes the control file and a drop
 * file, wires a line and queues keys where it needs them, and only then starts the kit, which
 * reads them as it runs. The session, the port and the screen are globals, so the table tests
 * reset pc and the modules before each row. A test that needs the state before the exit routines
 * have run calls startDoorKit inside run() itself and ends with pc::terminate.
 */
#include "session/kit.h"

#include "comm/port.h"
#include "pc/machine.h"
#include "pc/process.h"
#include "pc/video.h"
#include "session_fixture.h"

namespace kestrel {
namespace {

using setup::doorSession;

class KitTest : public test::KestrelTest {
protected:
    // The default is a TAG board with the internal driver. A test that wants another set-up writes
    // KESTREL.CTL again before it starts the kit.
    void SetUp() override {
        KestrelTest::SetUp();
        writeFile("KESTREL.CTL", "BBSTYPE TAG\r\nINTERNAL\r\n");
    }
    // A DORINFO1.DEF for a caller on COM1.
    void dorinfo(std::string_view first, std::string_view last, std::string_view graphics = "1",
                 std::string_view port = "COM1", std::string_view minutes = "30") {
        std::string text = "BBS\r\nSYS\r\nOP\r\n" + std::string(port) +
                           "\r\n2400 BAUD,N,8,1\r\n\r\n" + std::string(first) + "\r\n" +
                           std::string(last) + "\r\nTOWN\r\n" + std::string(graphics) +
                           "\r\n10\r\n" + std::string(minutes) + "\r\n";
        writeFile("DORINFO1.DEF", text);
    }
    // Gives the exit code of the run, and 0 when start-up simply returns. doorSession and the
    // screen can still be read afterwards.
    int start() {
        return run([] { session::startDoorKit("KESTREL.CTL"); });
    }
    bool screenHas(std::string_view text) const {
        // 50 rows cover the 43LINE mode as well. Each row is searched by itself, so a text that
        // wraps onto the next row is not found; pass a piece that fits on one.
        for (int r = 0; r < 50; ++r)
            if (screenRow(r).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(KitTest, HelpRequestBeforeTheDropFile) {
    // No DORINFO1.DEF: reading it would end the run with an error display.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {"?", {"?"}, true},
        {"/?", {"/?"}, true},
        {"-? is no help request", {"-?"}, false},
        {"/?x is no help request", {"/?x"}, false},
        {"? as the second parameter", {"/N1", "?"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::reset();
        test::resetModules();
        host.commandLine = c.args;
        // A key the row before did not read would otherwise be taken by this one.
        host.scriptedTerminal.keys.clear();
        host.keys(" ", host.virtualClock.now + 100);
        // The help and the missing drop file both end with 0, so only the screen tells them apart.
        // The two checks below expect exactly one of the texts in each row.
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(screenHas("Sysop using system, please stand-by...."), c.help);
        EXPECT_EQ(screenHas("Can't open DORINFO1.DEF"), !c.help);
    }
}

TEST_F(KitTest, TheHostLearnsTheSessionOnceTheDropFileIsRead) {
    // The host settles line and screen from what the session is; a drop file
    // that says local while a caller is on a line becomes a remote session.
    struct Case {
        const char* name;
        std::string ctl;
        std::vector<std::string> args;
        const char* port; // DORINFO1.DEF line 4
        bool lineWired;
        // The answer the scripted host gives when it is asked to settle; an empty one lets
        // start-up go on. It is set apart from lineWired, so a row must choose both to fit.
        std::string settleError;
        int exitCode;
        bool kitLogon;
        bool localMode;
    } cases[] = {
        {"a board's caller on COM1", "BBSTYPE TAG\r\n", {}, "COM1", true, "", 0, false, false},
        {"COM0 with a caller on the line",
         "BBSTYPE TAG\r\n",
         {},
         "COM0",
         true,
         "",
         0,
         false,
         false},
        {"COM0 and no line", "BBSTYPE TAG\r\n", {}, "COM0", false, "", 0, false, true},
        {"local logon", "BBSTYPE LOCAL\r\n", {}, "COM1", false, "", 0, true, true},
        // A logon of the kit's own on a line the host wired (a board's pty):
        // the caller there is served.
        {"local logon on a board's line",
         "BBSTYPE LOCAL\r\n",
         {},
         "COM1",
         true,
         "",
         0,
         true,
         false},
        {"/M with a line", "BBSTYPE TAG\r\n", {"/M"}, "COM1", true, "", 0, true, false},
        {"no caller's line to be found",
         "BBSTYPE TAG\r\n",
         {},
         "COM1",
         false,
         "no caller's line",
         2,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::reset();
        test::resetModules();
        // settled and reports collect entries over the runs; without the clearing, the size checks
        // below would count those of earlier rows.
        host.settled.clear();
        host.reports.clear();
        host.lines = {};
        if (c.lineWired) host.wireLine(1);
        host.settleError = c.settleError;
        host.commandLine = c.args;
        writeFile("KESTREL.CTL", c.ctl + "INTERNAL\r\n");
        dorinfo("john", "smith", "1", c.port);
        // Enter answers the name prompt in the rows with a logon of the kit's own.
        host.keys("\r", host.virtualClock.now + 10);
        EXPECT_EQ(start(), c.exitCode);
        // Exactly one call, in the failing row too: the host is told about the session before it
        // can refuse it.
        ASSERT_EQ(host.settled.size(), 1u);
        EXPECT_EQ(host.settled[0].kitLogon, c.kitLogon);
        EXPECT_EQ(host.settled[0].callerHandle, -1);
        // After a refused start localMode has no expected value; the false in that row is only a
        // filler.
        if (c.exitCode == 0) {
            EXPECT_EQ(doorSession.localMode, c.localMode);
        }
        if (!c.settleError.empty()) {
            ASSERT_EQ(host.reports.size(), 1u);
            EXPECT_EQ(host.reports[0], c.settleError);
        }
    }
}

TEST_F(KitTest, AnArgumentHoldingBlanksActsAsTheWordsItHolds) {
    // A launcher that passes the whole command tail as one argument.
    struct Case {
        const char* tail;
        std::vector<std::string> words;
        bool help;
        // A bare number as the first word sets the node and wins over a later /n9, so the last row
        // gives 7. That row also has blanks at both ends and a doubled one, which must not turn
        // into empty words.
        int node; // after a local logon
    } cases[] = {
        {"2 /L", {"2", "/L"}, false, 2},
        {"? /S", {"?", "/S"}, true, 1},
        {"/?\t/N3", {"/?", "/N3"}, true, 1},
        {" 7  /l /n9 ", {"7", "/l", "/n9"}, false, 7},
    };
    struct Outcome {
        bool help;
        int node, bbsType;
        std::string dropPath;
        bool operator==(const Outcome&) const = default;
    };
    // Runs start-up once from a clean state. No drop file is written here, so the rows without
    // help depend on /L to log on locally.
    auto startWith = [&](const std::vector<std::string>& args) {
        pc::reset();
        test::resetModules();
        host.commandLine = args;
        host.scriptedTerminal.keys.clear();
        host.keys("\r", host.virtualClock.now + 100); // a key for the help, a name for the logon
        EXPECT_EQ(start(), 0);
        return Outcome{screenHas("Sysop using system"), doorSession.nodeNumber, doorSession.bbsType,
                       doorSession.dropPath.str()};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Outcome whole = startWith({c.tail});
        Outcome separate = startWith(c.words);
        // Compares all four fields, so bbsType and dropPath must agree too, although the table
        // holds no expected value for them.
        EXPECT_EQ(whole, separate);
        EXPECT_EQ(whole.help, c.help);
        if (!c.help) {
            EXPECT_EQ(whole.node, c.node);
        }
    }
}

TEST_F(KitTest, AnsiCallerGetsTheDoorColours) {
    auto& l = host.wireLine(1);
    dorinfo("john", "smith");
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(doorSession.localMode);
    EXPECT_TRUE(doorSession.ansiGraphics);
    // Output waits in the port's buffer. Draining it and letting 50 ms of virtual time pass brings
    // the last bytes to l.sent.
    comm::drainOutput();
    pc::delay(50);
    // The order matters: the 0 in the foreground sequence resets all attributes, so a background
    // sent before it would be lost.
    EXPECT_EQ(l.sent, "\x1b[0;37m\x1b[40m");
    EXPECT_EQ(doorSession.localForeground, 7);
    EXPECT_EQ(doorSession.localBackground, 0);
    EXPECT_EQ(doorSession.defaultForeground, 7);
    EXPECT_EQ(doorSession.defaultBackground, 0);
    EXPECT_FALSE(doorSession.localAnsi);
    EXPECT_EQ(doorSession.timeAdjust, 0);
    EXPECT_EQ(doorSession.pushedBackKey, 0);
    EXPECT_TRUE(doorSession.statusRedraw);
}

TEST_F(KitTest, PlainCallerGetsNoColours) {
    auto& l = host.wireLine(1);
    dorinfo("john", "smith", "0");
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(doorSession.ansiGraphics);
    // Without the drain an empty l.sent would prove nothing, since bytes could still be waiting in
    // the buffer.
    comm::drainOutput();
    pc::delay(50);
    EXPECT_EQ(l.sent, "");
}

TEST_F(KitTest, NamesUpperCasedAndCutTo30) {
    host.wireLine(1);
    // The k after \x82 ends the hex escape; a letter from a to f in that place would be read as
    // part of it.
    std::string first = "abcdefghij\x82klmnopqrstuvwxyzabcdefgh"; // 35 characters, an e acute
    ASSERT_EQ(first.size(), 35u);
    dorinfo(first, "van dyke");
    ASSERT_EQ(start(), 0);
    // 10 letters, the accented one, 16 letters and ABC make 30. The byte \x82 stays as it is, as
    // only plain letters are upper-cased.
    EXPECT_EQ(doorSession.userFirstName, "ABCDEFGHIJ\x82KLMNOPQRSTUVWXYZABC");
    EXPECT_EQ(doorSession.userLastName, "VAN DYKE");
}

TEST_F(KitTest, LogonTimeTakenFromTheClock) {
    // The last four values are the time of day, 13:45:12.50. Start-up has to read the clock within
    // half a virtual second, or the second would be 13.
    host.virtualClock.startTime = {1996, 3, 7, 4, 13, 45, 12, 50};
    host.wireLine(1);
    dorinfo("a", "b");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(doorSession.logonHour, 13);
    EXPECT_EQ(doorSession.logonMinute, 45);
    EXPECT_EQ(doorSession.logonSecond, 12);
}

TEST_F(KitTest, WindowLeavesTheStatusLineFree) {
    host.wireLine(1);
    dorinfo("a", "b");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(doorSession.screenLines, 25);
    EXPECT_EQ(pc::windowTop(), 0);
    // Window rows count from 0: with 25 lines the window takes rows 0 to 23, and row 24 stays free
    // for the status line.
    EXPECT_EQ(pc::windowBottom(), 23);
    EXPECT_EQ(pc::windowLeft(), 0);
    EXPECT_EQ(pc::windowRight(), 79);
}

TEST_F(KitTest, FiftyLineSwitchAndItsRestore) {
    writeFile("KESTREL.CTL", "BBSTYPE TAG\r\nINTERNAL\r\n43LINE\r\n");
    host.wireLine(1);
    dorinfo("a", "b");
    int rowsInside = 0, bottomInside = 0;
    // The values are copied inside the run because the exit routine has put the screen back to 25
    // rows by the time run() returns.
    int code = run([&] {
        session::startDoorKit("KESTREL.CTL");
        rowsInside = doorSession.screenLines;
        bottomInside = pc::windowBottom();
        pc::terminate(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rowsInside, 50);
    // 43LINE gives 50 rows here; the window ends at row 48 and row 49 is the status line.
    EXPECT_EQ(bottomInside, 48);
    EXPECT_EQ(pc::screenRows(), 25);
    EXPECT_EQ(pc::lastMode(), doorSession.savedVideoMode);
}

TEST_F(KitTest, TheFiftyLineSwitchLeavesTheCursorAtTheTopLeft) {
    struct Case {
        const char* name;
        bool fiftyLines;
        int column, row; // 1-based, after start-up
    } cases[] = {
        {"25 lines: the cursor stays where start-up found it", false, 5, 12},
        {"50 lines: the cleared screen is written from its top left", true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::reset();
        test::resetModules();
        writeFile("KESTREL.CTL",
                  std::string("BBSTYPE TAG\r\nINTERNAL\r\n") + (c.fiftyLines ? "43LINE\r\n" : ""));
        host.wireLine(1);
        dorinfo("a", "b");
        int column = 0, row = 0;
        int code = run([&] {
            pc::gotoXY(5, 12); // the driver's progress lines end here
            session::startDoorKit("KESTREL.CTL");
            column = pc::whereX();
            row = pc::whereY();
            pc::terminate(0);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
    // What start-up writes after the switch (here the FOSSIL warning) is on
    // the first rows.
    pc::reset();
    test::resetModules();
    writeFile("KESTREL.CTL", "BBSTYPE TAG\r\n43LINE\r\n");
    dorinfo("a", "b", "1", "COM3"); // nothing wired to COM3
    std::string first;
    // The row is read before pc::terminate, while the 50-line screen still stands.
    EXPECT_EQ(run([&] {
                  pc::gotoXY(5, 12);
                  session::startDoorKit("KESTREL.CTL");
                  first = screenText(0);
                  pc::terminate(0);
              }),
              0);
    EXPECT_EQ(first, "\xFE Fossil was not initialized properly! You should change to INTERNAL");
}

TEST_F(KitTest, FossilWarningWhenNoDriverAnswers) {
    // Without INTERNAL the kit uses the FOSSIL driver.
    writeFile("KESTREL.CTL", "BBSTYPE TAG\r\n");
    dorinfo("a", "b", "1", "COM3"); // nothing wired to COM3
    // A port that can't be opened brings a warning only; start-up still completes with 0.
    ASSERT_EQ(start(), 0);
    ASSERT_FALSE(comm::port.portOpened); // the FOSSIL driver has no line on COM3
    int row = -1;
    for (int r = 0; r < 24; ++r)
        if (screenText(r) ==
            "\xFE Fossil was not initialized properly! You should change to INTERNAL")
            row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(screenText(row + 1), "\xFE communications routines.");
    // The low four bits are the foreground, 12 for light red. The next check shows that the normal
    // colour 7 is back after the warning.
    EXPECT_EQ(attrAt(0, row) & 0x0F, 12);
    EXPECT_EQ(doorSession.localForeground, 7);
}

TEST_F(KitTest, LocalSessionOpensNoPortAndShowsNoWarning) {
    // INTERNAL is left out on purpose: with the FOSSIL driver chosen, an attempt to open a port
    // would show the warning.
    writeFile("KESTREL.CTL", "BBSTYPE TAG\r\n");
    dorinfo("a", "b", "1", "COM0");
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(doorSession.localMode);
    EXPECT_FALSE(screenHas("Fossil was not initialized"));
    EXPECT_FALSE(comm::port.portOpened);
}

TEST_F(KitTest, ExitRoutineChain) {
    // Static, so that the lambda below can use it without a capture. It outlives the test, hence
    // the clear() for a repeated run.
    static std::vector<std::string> order;
    order.clear();
    // Installed before start-up, so the kit's own exit routine goes in front of it. That one must
    // restore the 25 rows first and then pass control on, exactly once.
    pc::exitProc = [] {
        order.push_back(pc::screenRows() == 25 ? "earlier routine, 25 rows" : "too soon");
    };
    writeFile("KESTREL.CTL", "BBSTYPE TAG\r\nINTERNAL\r\n43LINE\r\n");
    host.wireLine(1);
    dorinfo("a", "b");
    EXPECT_EQ(run([] {
                  session::startDoorKit("KESTREL.CTL");
                  pc::terminate(3);
              }),
              3);
    EXPECT_EQ(order, std::vector<std::string>{"earlier routine, 25 rows"});
}

TEST_F(KitTest, ExitRoutineReleasesTheUartPort) {
    // IRQ n arrives at interrupt 8 + n, which makes 0x0C for IRQ 4. A vector left on the driver's
    // handler would outlive the run.
    pc::Vector before = pc::getVector(0x0C); // IRQ 4, COM1's line
    host.wireLine(1);
    dorinfo("a", "b");
    EXPECT_EQ(run([] {
                  session::startDoorKit("KESTREL.CTL");
                  pc::terminate(0);
              }),
              0);
    EXPECT_EQ(pc::getVector(0x0C), before);
}

// A version-12 PCBOARD.SYS names no port: a remote caller on that board is
// on the port the configuration gives.
TEST_F(KitTest, DropFileWithoutPortOpensTheConfiguredOne) {
    // The fields lie at fixed offsets, so each replace() must put in as many bytes as it takes
    // out, or all fields behind it would move.
    std::string record(128, ' ');
    record.replace(10, 4, "2400");
    record.replace(14, 10, "JOHN SMITH");
    record[57] = '1';
    // Times of day in the board's binary floating point: 0, 0 and 600 s
    // (0.5859375 * 2^10), the caller's ten minutes.
    const unsigned char zero[4] = {0, 0, 0, 0}, six00[4] = {0, 0, 0x16, 0x8A};
    record.replace(72, 4, reinterpret_cast<const char*>(zero), 4);
    record.replace(80, 4, reinterpret_cast<const char*>(zero), 4);
    record.replace(76, 4, reinterpret_cast<const char*>(six00), 4);
    writeFile("PCBOARD.SYS", record);
    // COMPORT has to name the line wired below; the record gives no port to fall back on.
    writeFile("KESTREL.CTL", "BBSTYPE PCB12\r\nINTERNAL\r\nCOMPORT 2\r\n");
    auto& l = host.wireLine(2);
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(doorSession.localMode);
    // The field at offset 76 holds 600 seconds, and 600 / 60 gives the 10 minutes.
    EXPECT_EQ(doorSession.timeLimit, 10);
    EXPECT_EQ(doorSession.comPort, 2);
    EXPECT_TRUE(comm::port.portOpened);
    comm::drainOutput();
    pc::delay(50);
    EXPECT_EQ(l.sent, "\x1b[0;37m\x1b[40m");
}

TEST_F(KitTest, NodeZeroBecomesOne) {
    // /N without a number means node 0. The drop file below carries that 0 in its name, while the
    // session itself must end up as node 1.
    host.commandLine = {"/N"};
    writeFile("DORINFO0.DEF",
              "BBS\r\nSYS\r\nOP\r\nCOM0\r\nLOCAL\r\n\r\nA\r\nB\r\n\r\n1\r\n10\r\n30\r\n");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(doorSession.nodeNumber, 1);
}

} // namespace
} // namespace kestrel
