// The real kestrel binary with the sysop at a terminal: a pty under a
// stand-in shell that leads the session (as a sysop's shell does), tmux, and
// forkpty as a board starts a door. What the terminal receives is recorded
// with the time it came, so that the order of the start-up and its pauses can
// be checked; tmux shows the screen as a sysop sees it.
#include "process/launch.h"
#include "process/program_exec.h"
#include "support/descriptors.h"
#include "support/door_sys.h"
#include "support/node_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string prompt = "Press any key to return to the BBS...";

// The door's terminal output as text: escape sequences taken out, a cursor
// move to the right as that many spaces, a move to a row as a line end.
std::string plainText(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            out += bytes[i];
            continue;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            ++i;
            continue;
        }
        std::size_t j = i + 2;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E))
            ++j;
        if (j >= bytes.size()) break;
        std::string params = bytes.substr(i + 2, j - i - 2);
        if (bytes[j] == 'C') out += std::string(params.empty() ? 1 : std::stoul(params), ' ');
        if (bytes[j] == 'H') out += '\n';
        i = j;
    }
    return out;
}

struct Chunk {
    long ms; // since the start of the run
    std::string bytes;
};

// One run of the door on a fresh 80 by 25 pty.
struct DoorRun {
    pid_t child = -1;
    int master = -1;
    int errors = -1; // the door's standard error
    Clock::time_point started;
    std::vector<Chunk> chunks;
    std::string output, errorText;
    int status = -1;
    bool ended = false;

    ~DoorRun() {
        if (!ended && child > 0) {
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        for (int fd : {master, errors})
            if (fd >= 0) ::close(fd);
    }

    // Takes in what the door wrote until `until` holds or `ms` have passed.
    bool pump(int ms, const std::function<bool()>& until) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (until()) return true;
            if (Clock::now() >= end) return false;
            pollfd p[2] = {{master, POLLIN, 0}, {errors, POLLIN, 0}};
            ::poll(p, 2, 5);
            char buf[65536];
            if (master >= 0) {
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    std::string got(buf, static_cast<std::size_t>(n));
                    long at =
                        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              Clock::now() - started)
                                              .count());
                    chunks.push_back({at, got});
                    output += got;
                }
            }
            if (errors >= 0) {
                ssize_t n = ::read(errors, buf, sizeof buf);
                if (n > 0) errorText.append(buf, static_cast<std::size_t>(n));
            }
            if (!ended && ::waitpid(child, &status, WNOHANG) == child) ended = true;
        }
    }

    bool shows(const std::string& text, int ms = 10000) {
        return pump(ms, [&] { return plainText(output).find(text) != std::string::npos; });
    }

    // The time the text was complete on the terminal, -1 when it never was.
    long timeOf(const std::string& text) const {
        std::string soFar;
        for (const Chunk& c : chunks) {
            soFar += c.bytes;
            if (plainText(soFar).find(text) != std::string::npos) return c.ms;
        }
        return -1;
    }

    // One key at a time, as typed.
    void type(const std::string& keys) {
        for (char k : keys) {
            ASSERT_EQ(::write(master, &k, 1), 1);
            ::usleep(10'000);
        }
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The exit code, or -1 when the run did not end within `ms`.
    int finish(int ms = 10000) {
        pump(ms, [&] { return ended; });
        pump(50, [] { return false; });
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

enum class Starter {
    sysopShell, // a stand-in shell leads the pty's session; the door is its job
    forkpty     // the door leads the session on the pty, as a board's forkpty
};

class LocalSession : public kestrel::test::NodeDirectoryTest {
protected:
    void SetUp() override {
        NodeDirectoryTest::SetUp();
        write("shell.sh", "#!/bin/sh\ntouch \"" + (dir / "SHELL-RAN").string() + "\"\n");
        fs::permissions(dir / "shell.sh", fs::perms::owner_all);
    }

    // `inherit`: handed to the door as descriptor 5.
    void start(DoorRun& r, Starter how, const std::vector<std::string>& args, int inherit = -1) {
        int slave = -1;
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(::openpty(&r.master, &slave, nullptr, nullptr, &ws), 0);
        kestrel::test::closeOnExec(r.master);
        kestrel::test::closeOnExec(slave);
        int e[2];
        ASSERT_EQ(::pipe2(e, O_CLOEXEC), 0);
        r.started = Clock::now();
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY};
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        l.terminal = slave;
        l.err = e[1];
        if (inherit >= 0) l.inherit = {{inherit, 5}};
        l.cwd = dir;
        l.env = {{"ASAN_OPTIONS", "detect_leaks=0"},
                 {"TERM", "xterm"},
                 {"COMSPEC", (dir / "shell.sh").string()}};
        l.underShell = how == Starter::sysopShell;
        r.child = kestrel::test::launch(l);
        ::close(slave);
        ::close(e[1]);
        r.errors = e[0];
        ::fcntl(r.master, F_SETFL, O_NONBLOCK);
        ::fcntl(r.errors, F_SETFL, O_NONBLOCK);
    }

    bool logHas(const std::string& line) const {
        for (const std::string& l : logTexts())
            if (l == line) return true;
        return false;
    }
};

// tmux on a server of the test's own, its socket in the node directory.
struct Tmux {
    std::string socket;
    bool started = false;

    std::string run(const std::string& args) const {
        std::string command = "tmux -f /dev/null -S '" + socket + "' " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "re")) {
            char buf[4096];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

    // The door run by the pane's shell, as a sysop types it; the shell writes
    // the exit code to `exitFile` when the door has ended.
    bool start(const fs::path& dir, const std::string& args, const fs::path& exitFile) {
        socket = (dir / "tmux.sock").string();
        std::string line = "cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 " +
                           kestrel::test::programCommand(KESTREL_BINARY) + " " + args +
                           "; echo $? > '" + exitFile.string() + "'; sleep 30";
        run("new-session -d -s door -x 80 -y 25 \"" + line + "\"");
        started = run("has-session -t door").empty();
        return started;
    }

    std::string screen() const { return run("capture-pane -p -t door"); }

    bool shows(const std::string& text, int ms = 10000) const {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            ::usleep(50'000);
        }
        return false;
    }

    void keys(const std::string& keys) const { run("send-keys -t door " + keys); }

    ~Tmux() {
        if (started) run("kill-server");
    }
};

bool waitForFile(const fs::path& p, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (fs::exists(p) && fs::file_size(p) > 0) return true;
        ::usleep(20'000);
    }
    return false;
}

TEST_F(LocalSession, TheLocalLogonAsksForTheNameAtTheSysopsTerminal) {
    struct Case {
        const char* name;
        const char* ctl;
        std::vector<std::string> args;
        const char* typed;    // keys after the prompt, Enter included
        const char* userName; // as logged and shown
    } cases[] = {
        {"/L", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n", {"/L"}, "edda marsh\r", "EDDA MARSH"},
        {"BBSTYPE LOCAL, Backspace",
         "BBSTYPE LOCAL\r\nSTATUS ON\r\n",
         {},
         "eddx\x7f"
         "a marsh\r",
         "EDDA MARSH"},
        {"KESTREL.CTL names no board", "STATUS ON\r\n", {}, "Fen Wick\r", "FEN WICK"},
        {"an empty answer is the sysop",
         "BBSTYPE LOCAL\r\nSTATUS ON\r\n",
         {},
         "\r",
         "JORIN PELLAM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "KESTREL.LOG");
        write("KESTREL.CTL", c.ctl);
        DoorRun r;
        start(r, Starter::sysopShell, c.args);
        ASSERT_TRUE(r.shows("Please enter your Name: ")) << plainText(r.output);
        EXPECT_TRUE(r.shows("Local Logon", 0));
        // Nothing goes on while the sysop has not answered.
        EXPECT_FALSE(r.shows("User Logged On", 500));
        r.type(c.typed);
        ASSERT_TRUE(r.shows(std::string("User Logged On: ") + c.userName)) << plainText(r.output);
        ASSERT_TRUE(r.shows(prompt)) << plainText(r.output);
        // The status line names the user.
        EXPECT_TRUE(r.shows(std::string(c.userName) + " ", 1000));
        r.send("x");
        EXPECT_EQ(r.finish(), 0);
        EXPECT_TRUE(logHas(std::string("User Name: ") + c.userName));
        EXPECT_EQ(r.errorText, "");
    }
}

TEST_F(LocalSession, TheLocalLogonInTmux) {
    if (::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux here";
    write("KESTREL.CTL", "BBSTYPE LOCAL\r\nSTATUS ON\r\n");
    Tmux t;
    fs::path exitFile = dir / "exit.txt";
    ASSERT_TRUE(t.start(dir, "", exitFile));
    ASSERT_TRUE(t.shows("Please enter your Name:")) << t.screen();
    t.keys("-l 'edda marsh'");
    t.keys("Enter");
    ASSERT_TRUE(t.shows(prompt)) << t.screen();
    std::string screen = t.screen();
    // The status line on the bottom row: the user's name first.
    std::string bottom = screen.substr(screen.rfind("EDDA MARSH"));
    EXPECT_NE(bottom.find("Kestrel - Node 1"), std::string::npos) << screen;
    t.keys("x");
    ASSERT_TRUE(waitForFile(exitFile, 10000));
    EXPECT_TRUE(logHas("User Name: EDDA MARSH"));
}

TEST_F(LocalSession, ALocalDropFileWithNoCallerIsDrawnOnTheTerminal) {
    if (::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux here";
    // A drop file that says local (COM0) and --line=none: the sysop runs a
    // board's session by hand; the terminal shows it and takes its keys.
    std::string doorSys = kestrel::test::doorSys(1, 60);
    write("node1/DOOR.SYS", "COM0:" + doorSys.substr(doorSys.find("\r\n")));
    Tmux t;
    fs::path exitFile = dir / "exit.txt";
    ASSERT_TRUE(t.start(dir, "--line=none /P" + (dir / "node1").string(), exitFile));
    ASSERT_TRUE(t.shows(prompt)) << t.screen();
    EXPECT_NE(t.screen().find("Checking Chat Status for Jorin Pellam..."), std::string::npos);
    t.keys("M-i");
    ASSERT_TRUE(t.shows("Current System Information")) << t.screen();
    std::string screen = t.screen();
    for (const char* line : {"       Local: TRUE", "        User: EDDA MARSH",
                             "Drop file...: DOOR.SYS", " Node number: 1", "   Time left: 60"})
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    // ALT-I was a hot key, not the answer: the door still waits.
    EXPECT_FALSE(fs::exists(exitFile));
    t.keys("x");
    ASSERT_TRUE(waitForFile(exitFile, 10000));
    EXPECT_TRUE(logHas("User Name: EDDA MARSH"));
    EXPECT_TRUE(logHas("Kestrel - Version 1.00 - Finished!"));
}

TEST_F(LocalSession, ALocalLogonUnderForkptyIsABoardsCaller) {
    struct Case {
        const char* name;
        const char* ctl;
        std::vector<std::string> args;
    } cases[] = {
        {"KESTREL.CTL names no board", "STATUS ON\r\n", {}},
        {"/L", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n", {"/L"}},
        {"/S", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n", {"/S"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("KESTREL.CTL", c.ctl);
        DoorRun r;
        start(r, Starter::forkpty, c.args);
        ASSERT_TRUE(r.shows(prompt)) << r.output;
        // The caller's stream, not a sysop's screen: no alternate screen, no
        // local start-up lines, the door's form feed and colours.
        EXPECT_EQ(r.output.find("\x1b[?1049h"), std::string::npos);
        EXPECT_EQ(r.output.find("Initializing"), std::string::npos);
        EXPECT_NE(r.output.find("Checking Chat Status for "), std::string::npos);
        r.send("x");
        EXPECT_EQ(r.finish(), 0);
        // One line, and it says what to set.
        EXPECT_EQ(std::count(r.errorText.begin(), r.errorText.end(), '\n'), 1) << r.errorText;
        EXPECT_TRUE(r.errorText.starts_with("kestrel: ")) << r.errorText;
        EXPECT_NE(r.errorText.find("KESTREL.CTL names no board"), std::string::npos);
        EXPECT_NE(r.errorText.find("set BBSTYPE"), std::string::npos);
    }
}

TEST_F(LocalSession, TheShellOnlyWhereTheSysopAskedForTheTerminal) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool runs;
    } cases[] = {
        {"/S at a terminal", {"/S"}, false},
        {"/L at a terminal", {"/L"}, false},
        {"--console=tty /S", {"--console=tty", "/S"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "SHELL-RAN");
        DoorRun r;
        start(r, Starter::sysopShell, c.args);
        if (c.args.back() == "/L") {
            ASSERT_TRUE(r.shows("Please enter your Name: "));
            r.type("\r");
        }
        ASSERT_TRUE(r.shows(prompt)) << plainText(r.output);
        r.send("\x1b"
               "d");
        if (c.runs) {
            EXPECT_TRUE(r.shows("Sysop has returned...Press any key...")) << plainText(r.output);
            EXPECT_TRUE(fs::exists(dir / "SHELL-RAN"));
        } else {
            // Written at the cursor after the prompt, the line wraps.
            EXPECT_TRUE(r.shows("Drop To Dos - not available on this screen"))
                << plainText(r.output);
            EXPECT_TRUE(r.shows("(start with --console=tty)")) << plainText(r.output);
            EXPECT_FALSE(fs::exists(dir / "SHELL-RAN"));
        }
        ::usleep(100'000);
        r.send("x");
        EXPECT_EQ(r.finish(), 0);
        if (!c.runs) {
            EXPECT_FALSE(fs::exists(dir / "SHELL-RAN"));
        }
    }
}

TEST_F(LocalSession, TheStartUpReachesTheSysopsScreenInOrderAndInTime) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* removed;            // a message file taken away, or nullptr
        bool namedLine;                 // the caller's socket as descriptor 5, named
        std::vector<std::string> order; // on the screen in this order
        // Pauses: the text before one, the text after it, at least this long.
        std::vector<std::tuple<std::string, std::string, long>> pauses;
        int exitCode;
    } cases[] = {
        {"/S",
         {"/S"},
         nullptr,
         false,
         {"Kestrel - Version 1.00", "Initializing...", "KESTREL.CTL Found", "SysOp Fast Logon",
          "User Graphics Initialized", "Checking Chat Status for"},
         {{"Kestrel - Version 1.00", "Initializing...", 450},
          {"User Graphics Initialized", "Checking Chat Status for", 1400}},
         0},
        {"/M",
         {"/M"},
         nullptr,
         false,
         {"Kestrel - Version 1.00", "Loading Threshold Routines", "User Graphics Initialized",
          "Checking Chat Status for"},
         {{"User Graphics Initialized", "Checking Chat Status for", 1400}},
         0},
        {"a named line and no drop file",
         {"--line=fd:5", "/P" + (dir / "node9").string()},
         nullptr,
         true,
         {"Kestrel - Version 1.00", "Loading Threshold Routines", "ERROR: Cannot load DOOR.SYS"},
         {{"ERROR: Cannot load DOOR.SYS", "\x01the end", 1800}},
         0},
        {"a missing message file",
         {"/S"},
         "NOTAVAIL.MSG",
         false,
         {"Kestrel - Version 1.00", "Initializing...", "Initializing Operation Paramaters", "\a\a",
          "NOTAVAIL.MSG Not Found!", "This program MUST have access to NOTAVAIL.MSG to operate"},
         {{"Kestrel - Version 1.00", "Initializing...", 450}},
         1},
    };
    write("KESTREL.CTL", "BBSTYPE DOORSYS\r\nINTERNAL\r\nSTATUS ON\r\n");
    write("node1/DOOR.SYS", kestrel::test::doorSys(1, 60));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("NOTAVAIL.MSG", "Away\r\n");
        if (c.removed != nullptr) fs::remove(dir / c.removed);
        DoorRun r;
        start(r, Starter::sysopShell, c.args, c.namedLine ? sv[1] : -1);
        if (c.exitCode == 0 && !c.namedLine) { // the others end by themselves
            ASSERT_TRUE(r.shows(prompt)) << plainText(r.output);
            r.send("x");
        }
        int code = r.finish(15000);
        long endedMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.started)
                .count());
        EXPECT_EQ(code, c.exitCode) << r.errorText;
        // Each text after the one before it, in what the terminal received.
        std::string plain = plainText(r.output);
        std::size_t at = 0;
        for (const std::string& text : c.order) {
            std::size_t found = plain.find(text, at);
            ASSERT_NE(found, std::string::npos)
                << "not shown after the text before: " << text << "\n"
                << plain;
            at = found + text.size();
        }
        for (const auto& [before, after, ms] : c.pauses) {
            long from = r.timeOf(before);
            long to = after == "\x01the end" ? endedMs : r.timeOf(after);
            ASSERT_GE(from, 0) << before;
            // The text before the pause is on the screen while it lasts.
            EXPECT_GE(to - from, ms) << before << " ... " << after;
        }
    }
    ::close(sv[0]);
    ::close(sv[1]);
}

} // namespace
