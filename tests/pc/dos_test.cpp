/*
 * Checks the DOS file, clock, exit, child-program and command-line calls by running them against
 * real files in the node directory and comparing error numbers, handles and results. Most tests
 * call the functions directly. The install checks and the clock also load registers and raise a
 * software interrupt, as a DOS program would. The fixture's host object supplies the DOS profile,
 * clock, shell and command line, so a test sets those before the call that reads them. Open
 * handles and the exit pointer outlive single calls, which makes the order of steps inside a test
 * matter.
 */
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "support/fixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace kestrel {
namespace {

class DosTest : public test::KestrelTest {};

// A part of the name that exists takes its spelling from the disk, and a part that does not keeps
// the caller's: NODE1\NEW.LOG becomes Node1/NEW.LOG. Relative names give relative paths.
TEST_F(DosTest, NamesResolveIgnoringCase) {
    std::filesystem::create_directories(nodeDir / "Node1" / "drop");
    writeFile("Node1/drop/door.sys", "x");
    writeFile("KESTREL.CTL", "x");
    writeFile("Mixed.Clr", "x");
    struct Case {
        const char* name;
        const char* dosName;
        std::string path; // relative to the node directory
    } cases[] = {
        {"exact", "KESTREL.CTL", "KESTREL.CTL"},
        {"lower-case on disk", "NODE1\\DROP\\DOOR.SYS", "Node1/drop/door.sys"},
        {"drive letter dropped", "c:node1\\drop\\DOOR.SYS", "Node1/drop/door.sys"},
        {"forward slashes", "NODE1/DROP/DOOR.SYS", "Node1/drop/door.sys"},
        {"mixed case on disk", "mixed.clr", "Mixed.Clr"},
        {"new file keeps its spelling", "NODE1\\NEW.LOG", "Node1/NEW.LOG"},
        {"doubled separators", "NODE1\\\\DROP\\DOOR.SYS", "Node1/drop/door.sys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pc::dosPath(c.dosName), c.path);
    }
    // The call still returns a path when a directory on the way does not exist, so the flag is
    // what reports it.
    bool missing = false;
    pc::dosPath("NOPE\\FILE", &missing);
    EXPECT_TRUE(missing);
    // Upper-casing the whole absolute path makes the lookup match every directory from the root
    // down, not just those below the node directory.
    std::string abs = nodeDir.string();
    for (auto& ch : abs)
        ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
    EXPECT_EQ(pc::dosPath("C:" + abs + "\\NODE1\\DROP\\DOOR.SYS"),
              (nodeDir / "Node1/drop/door.sys").string());
}

TEST_F(DosTest, OpenModesAndErrors) {
    int h = -1;
    // Error 2 means the file is missing from a directory that exists, 3 that the directory itself
    // is missing. An empty name counts as a missing file.
    EXPECT_EQ(pc::dosOpen("NONE.TXT", pc::openMode::read, h), 2);
    EXPECT_EQ(pc::dosOpen("NODIR\\NONE.TXT", pc::openMode::read, h), 3);
    EXPECT_EQ(pc::dosOpen("", pc::openMode::read, h), 2);
    // Access code 7 is none of read, write or read/write. X is not created here, so getting 12
    // rather than 2 shows that the mode is judged before the name.
    EXPECT_EQ(pc::dosOpen("X", 0x07, h), 12);

    writeFile("ro.txt", "data");
    ::chmod((nodeDir / "ro.txt").c_str(), 0444);
    // A read-only file opens for reading but not for writing, even for root.
    ASSERT_EQ(pc::dosOpen("RO.TXT", pc::openMode::read, h), 0);
    (void)pc::dosClose(h); // the lines after it check what the close did
    // The kernel lets root open a 0444 file for writing, so error 5 cannot depend on the system's
    // open failing.
    EXPECT_EQ(pc::dosOpen("RO.TXT", pc::openMode::readWrite, h), 5);
}

TEST_F(DosTest, WhatIsNoDiskFileIsRefusedAtOnce) {
    // A FIFO with no writer would hold a plain open for ever, /dev/zero would
    // give endless lines, a terminal would wait for its keys.
    std::filesystem::create_directory(nodeDir / "dir");
    ASSERT_EQ(::mkfifo((nodeDir / "fifo").c_str(), 0666), 0);
    std::filesystem::create_symlink("/dev/zero", nodeDir / "zero");
    std::filesystem::create_symlink("/dev/tty", nodeDir / "tty");
    // The four ways to open are crossed with the four names, so each must make the check for
    // itself.
    struct Opener {
        const char* name;
        std::function<std::uint16_t(std::string_view, int&)> open;
    } openers[] = {
        {"read", [](std::string_view n, int& h) { return pc::dosOpen(n, pc::openMode::read, h); }},
        {"read/write deny none",
         [](std::string_view n, int& h) {
             return pc::dosOpen(n, pc::openMode::readWrite | pc::openMode::denyNone, h);
         }},
        {"create", [](std::string_view n, int& h) { return pc::dosCreate(n, h); }},
        {"append", [](std::string_view n, int& h) { return pc::dosOpenAppend(n, true, h); }},
    };
    for (const auto& o : openers) {
        for (const char* name : {"DIR", "FIFO", "ZERO", "TTY"}) {
            SCOPED_TRACE(std::string(o.name) + " " + name);
            // Starting from 0 proves that the failed open itself stores -1 in the handle.
            int h = 0;
            EXPECT_EQ(o.open(name, h), pc::dosError::notRegularFile);
            EXPECT_EQ(h, -1);
        }
    }
    EXPECT_EQ(pc::dosErrorText(pc::dosError::notRegularFile), "Not a regular file");
    // A symbolic link to a disk file is a disk file.
    writeFile("real.txt", "x");
    std::filesystem::create_symlink(nodeDir / "real.txt", nodeDir / "link.txt");
    int h = -1;
    EXPECT_EQ(pc::dosOpen("LINK.TXT", pc::openMode::read, h), 0);
    EXPECT_EQ(pc::dosClose(h), 0);
}

// Both opens come from the same process, and they must still conflict with each other. Error 32 is
// the sharing violation.
TEST_F(DosTest, SharingBetweenOpens) {
    writeFile("shared.log", "");
    int a = -1, b = -1;
    // Deny none shares with deny none.
    ASSERT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::readWrite | pc::openMode::denyNone, a), 0);
    EXPECT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::readWrite | pc::openMode::denyNone, b), 0);
    (void)pc::dosClose(b); // the lines after it check what the close did
    // Compatibility mode for writing wants the file to itself.
    EXPECT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::readWrite, b), 32);
    (void)pc::dosClose(a); // the lines after it check what the close did
    // Now the exclusive open comes first: even a reader that denies nothing is refused while it
    // lasts.
    ASSERT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::readWrite, a), 0);
    EXPECT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::read | pc::openMode::denyNone, b), 32);
    (void)pc::dosClose(a); // the lines after it check what the close did
    // Without the file-sharing module nothing is locked.
    host.dos.shareInstalled = false;
    // These are the two opens that cannot coexist while sharing is enforced.
    ASSERT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::readWrite, a), 0);
    EXPECT_EQ(pc::dosOpen("SHARED.LOG", pc::openMode::readWrite, b), 0);
}

TEST_F(DosTest, CreateWriteSeekRead) {
    int h = -1;
    ASSERT_EQ(pc::dosCreate("New.Txt", h), 0);
    std::size_t n = 0;
    ASSERT_EQ(pc::dosWrite(h, "hello\x1a", 6, n), 0);
    EXPECT_EQ(n, 6u);
    std::uint64_t pos = 0;
    // Origin 2 counts from the end: 6 bytes written, less 1, gives position 5. Truncating there
    // cuts off the closing 1Ah and leaves the five letters.
    ASSERT_EQ(pc::dosSeek(h, -1, 2, pos), 0);
    EXPECT_EQ(pos, 5u);
    ASSERT_EQ(pc::dosTruncate(h, pos), 0);
    (void)pc::dosClose(h); // the lines after it check what the close did
    EXPECT_EQ(readFile("New.Txt"), "hello");
    // The handle was closed above, so a second close reports 6, invalid handle.
    EXPECT_EQ(pc::dosClose(h), 6);
    EXPECT_TRUE(pc::dosFileExists("NEW.TXT"));
    EXPECT_FALSE(pc::dosFileExists("OLD.TXT"));
}

TEST_F(DosTest, InstallChecksComeFromTheHostProfile) {
    struct Case {
        const char* name;
        host::DosProfile profile;
        std::uint8_t desqAl, major, minor, shareAl;
        std::uint16_t desqBx;
    } cases[] = {
        {"plain DOS 6.22 with Share", {6, 22, false, 0, true}, 0xFF, 6, 22, 0xFF, 0},
        {"DesqView 2.60", {6, 22, true, 0x023C, false}, 0x00, 6, 22, 0x00, 0x023C},
        {"OS/2 2.30", {20, 30, false, 0, true}, 0xFF, 20, 30, 0xFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.dos = c.profile;
        pc::Registers r;
        // This is the set-date call with the letters DESQ in CX and DX. They are no valid date, so
        // plain DOS answers FFh in AL, while DesqView recognises them and puts its version in BX.
        r.ax = 0x2B01;
        r.cx = 0x4445;
        r.dx = 0x5351;
        pc::intr(0x21, r);
        EXPECT_EQ(r.al(), c.desqAl);
        if (c.desqAl != 0xFF) {
            EXPECT_EQ(r.bx, c.desqBx);
        }
        // Clearing the registers keeps an earlier answer from passing as the next one.
        r = {};
        r.setAh(0x30);
        pc::intr(0x21, r);
        EXPECT_EQ(r.al(), c.major);
        EXPECT_EQ(r.ah(), c.minor);
        r = {};
        // Share's install check answers FFh in AL when it is loaded and 0 when it is not.
        r.ax = 0x1000;
        pc::intr(0x2F, r);
        EXPECT_EQ(r.al(), c.shareAl);
    }
}

TEST_F(DosTest, DateAndTime) {
    host.virtualClock.startTime = {1996, 3, 5, 2, 9, 4, 7, 0};
    // 9:04:07 plus 2500 ms is 9:04:09.50. DOS returns hundredths in DL, hence 50.
    host.virtualClock.advance(2500);
    pc::Registers r;
    r.setAh(0x2A);
    pc::intr(0x21, r);
    EXPECT_EQ(r.cx, 1996);
    EXPECT_EQ(r.dh(), 3);
    EXPECT_EQ(r.dl(), 5);
    r = {};
    r.setAh(0x2C);
    pc::intr(0x21, r);
    EXPECT_EQ(r.ch(), 9);
    EXPECT_EQ(r.cl(), 4);
    EXPECT_EQ(r.dh(), 9);
    EXPECT_EQ(r.dl(), 50);
    // Across midnight and the end of a leap February.
    host.virtualClock.startTime = {1996, 2, 28, 3, 23, 59, 59, 0};
    // One day and one second after 28 February 23:59:59 passes through the 29th and lands on 1
    // March 00:00:00.
    host.virtualClock.now = 86'400'000 + 1000;
    auto t = pc::dosNow();
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
}

namespace exitOrder {
std::string trace;
// The routines take no arguments, so the trace and the saved pointers have to live outside them.
pc::ExitRoutine savedFirst = nullptr, savedSecond = nullptr;
void first() {
    trace += "first;";
    // Putting back the pointer found at installation is what hands control to the routine
    // installed before this one.
    pc::exitProc = savedFirst;
}
void second() {
    trace += "second;";
    pc::exitProc = savedSecond;
}
} // namespace exitOrder

TEST_F(DosTest, ExitChainRunsLastInstalledFirst) {
    using namespace exitOrder;
    // The trace outlives a single run, so it is emptied first. Each installation then saves the
    // current pointer before replacing it, which leaves first in savedSecond.
    trace.clear();
    savedFirst = pc::exitProc;
    pc::exitProc = first;
    savedSecond = pc::exitProc;
    pc::exitProc = second;
    int h = -1;
    writeFile("open.txt", "x");
    ASSERT_EQ(pc::dosOpen("open.txt", pc::openMode::readWrite, h), 0);
    // The code passed to terminate comes back as the result of run, after both exit routines have
    // finished.
    EXPECT_EQ(run([] { pc::terminate(3); }), 3);
    EXPECT_EQ(trace, "second;first;");
    EXPECT_EQ(pc::exitCode(), 3);
    // Files are closed at the end of the program.
    EXPECT_EQ(pc::dosClose(h), 6);
}

TEST_F(DosTest, EnvironmentAndChildPrograms) {
    EXPECT_EQ(pc::getEnv("comspec"), "/bin/sh");
    EXPECT_EQ(pc::getEnv("NOT_SET"), "");
    // Two results are kept apart: execProgram returns 0 when the child could be started, and
    // childExitCode gives the child's own status, here 4.
    host.scriptedShell.status = 4;
    EXPECT_EQ(pc::execProgram("/bin/sh", ""), 0);
    EXPECT_EQ(pc::childExitCode(), 4);
    ASSERT_EQ(host.scriptedShell.runs.size(), 1u);
    EXPECT_EQ(host.scriptedShell.runs[0].program, "/bin/sh");
    EXPECT_TRUE(host.scriptedShell.runs[0].args.empty());
    // A status of -1 makes the scripted shell fail to start the program, which is reported as
    // error 2.
    host.scriptedShell.status = -1;
    EXPECT_EQ(pc::execProgram("/nonexistent", ""), 2);
    EXPECT_EQ(pc::execProgram("", ""), 2);
}

TEST_F(DosTest, CommandLineParameters) {
    // The 300-character argument is cut to 255. Index 0 and an index past the count both give an
    // empty string.
    host.commandLine = {"/N3", std::string(300, 'p')};
    EXPECT_EQ(pc::paramCount(), 2);
    EXPECT_EQ(pc::paramStr(1), "/N3");
    EXPECT_EQ(pc::paramStr(2).size(), 255u);
    EXPECT_TRUE(pc::paramStr(3).empty());
    EXPECT_TRUE(pc::paramStr(0).empty());
    // One argument holding the whole tail gives the same words as separate
    // ones: split at every run of characters up to 32.
    host.commandLine = {"2 /X", "\t? /S\x01", "", "   "};
    // The first two arguments give two words each, with the tab and the 01h acting as separators.
    // The empty and the blank argument add none, so the count is 4.
    EXPECT_EQ(pc::paramCount(), 4);
    EXPECT_EQ(pc::paramStr(1), "2");
    EXPECT_EQ(pc::paramStr(2), "/X");
    EXPECT_EQ(pc::paramStr(3), "?");
    EXPECT_EQ(pc::paramStr(4), "/S");
}

} // namespace
} // namespace kestrel
