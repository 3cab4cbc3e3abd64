// The real kestrel binary and the signals a board or a sysop sends it: each of
// SIGTERM, SIGINT and SIGHUP ends the run within a second wherever the door
// is, and a FIFO, a device or a directory where the door expects a file is a
// clear error at once, never a wait.
#include "process/launch.h"
#include "support/descriptors.h"
#include "support/door_sys.h"
#include "support/node_directory.h"
#include "support/read_until.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::test::readUntil;
using Clock = std::chrono::steady_clock;

struct DoorRun {
    pid_t pid = -1;
    int io = -1;     // the caller's socket, or the pty's master side
    int errors = -1; // the door's standard error (board runs)
    std::string output, errorText;
    int status = 0;
    bool ended = false;
};

class SignalProcessTest : public kestrel::test::NodeDirectoryTest {
protected:
    void SetUp() override {
        NodeDirectoryTest::SetUp();
        write("KESTREL.CTL", "BBSTYPE DOORSYS\r\nINTERNAL\r\n");
        write("DOOR.SYS", kestrel::test::doorSys(1, 60));
        // The sysop's shell: says it runs, then stays.
        write("shell.sh", "#!/bin/sh\necho $$ > shell.pid\nexec sleep 30\n");
        ::chmod((dir / "shell.sh").c_str(), 0755);
    }
    // Puts something that is no disk file where `name` should be.
    void replaceWith(const std::string& name, const std::string& what) {
        fs::remove_all(dir / name);
        if (what == "a FIFO")
            ASSERT_EQ(::mkfifo((dir / name).c_str(), 0666), 0);
        else if (what == "a directory")
            fs::create_directory(dir / name);
        else
            fs::create_symlink(what, dir / name); // a device
    }

    // As a board starts the door: the caller on standard input and output (a
    // socket), standard error to the board's log, no terminal.
    DoorRun startUnderBoard() {
        int sv[2], err[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        DoorRun r;
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY, "--console=none", "--scroll-lock=off", "/P" + dir.string()};
        l.newSession = true; // no controlling terminal, as under a board's daemon
        l.in = l.out = sv[1];
        l.err = err[1];
        l.cwd = dir;
        r.pid = kestrel::test::launch(l);
        ::close(sv[1]);
        ::close(err[1]);
        r.io = sv[0];
        r.errors = err[0];
        return r;
    }

    // As a sysop starts it in a terminal: a sysop logon on the local screen,
    // the terminal asked for (the shell is offered only then).
    DoorRun startAtTerminal() {
        DoorRun r;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        int slave = -1;
        EXPECT_EQ(::openpty(&r.io, &slave, nullptr, nullptr, &ws), 0);
        kestrel::test::closeOnExec(r.io);
        kestrel::test::closeOnExec(slave);
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY, "--line=none", "--console=tty", "--scroll-lock=off", "/S"};
        l.terminal = slave; // as forkpty: a new session, the pty its controlling terminal
        l.cwd = dir;
        l.env = {{"COMSPEC", (dir / "shell.sh").string()}, {"TERM", "xterm"}};
        r.pid = kestrel::test::launch(l);
        ::close(slave);
        return r;
    }

    // Takes what the door writes until `until` is true or `ms` have passed.
    // Output is always drained, so the door never waits on a full pipe.
    static bool pump(DoorRun& r, int ms, const std::function<bool()>& until) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (until()) return true;
            for (int* fd : {&r.io, &r.errors}) {
                if (*fd < 0) continue;
                std::string& into = fd == &r.io ? r.output : r.errorText;
                readUntil(*fd, into, "\x01never", 5);
            }
            if (!r.ended && ::waitpid(r.pid, &r.status, WNOHANG) == r.pid) r.ended = true;
        }
        return until();
    }

    // Waits for the end of the run; ms from now until it ended, or -1.
    static long waitEnd(DoorRun& r, int ms) {
        auto from = Clock::now();
        if (!pump(r, ms, [&] { return r.ended; })) {
            ::kill(r.pid, SIGKILL);
            ::waitpid(r.pid, &r.status, 0);
            return -1;
        }
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    }

    static void closeRun(DoorRun& r) {
        for (int* fd : {&r.io, &r.errors})
            if (*fd >= 0) ::close(*fd);
        r.io = r.errors = -1;
    }
};

const int endSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Each signal, sent while the door waits at a place, ends the run within a
// second; SIGTERM and SIGINT with 128 + the signal, SIGHUP as a hang-up (0,
// the carrier is gone) or with 128 + SIGHUP where there is no carrier to lose.
void expectEndedBySignal(DoorRun& r, int sig, long ms) {
    ASSERT_GE(ms, 0) << "still running a second after signal " << sig;
    EXPECT_LT(ms, 1000);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    int code = WEXITSTATUS(r.status);
    if (sig == SIGHUP) {
        EXPECT_TRUE(code == 0 || code == 128 + SIGHUP) << code;
    } else {
        EXPECT_EQ(code, 128 + sig);
    }
}

TEST_F(SignalProcessTest, NoDiskFileInAFilesPlaceIsAClearErrorAtOnce) {
    struct Case {
        const char* name;
        const char* file;
        const char* what;
        int code; // the door's exit code
    } cases[] = {
        // A required file the door checks first: reported as missing.
        {"FIFO as the configuration", "KESTREL.CTL", "a FIFO", 1},
        {"FIFO as a message file", "AVAIL.CLR", "a FIFO", 1},
        {"endless device as a message file", "NOTAVAIL.MSG", "/dev/zero", 1},
        // The drop file: the drop-file error, its two-second pause, exit 0.
        {"FIFO as the drop file", "DOOR.SYS", "a FIFO", 0},
        {"endless device as the drop file", "DOOR.SYS", "/dev/zero", 0},
        {"directory as the drop file", "DOOR.SYS", "a directory", 0},
        // The log, which the door must be able to write: DOS error 26.
        {"FIFO as the log", "KESTREL.LOG", "a FIFO", 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown(); // a fresh node directory for each case
        SetUp();
        replaceWith(c.file, c.what);
        DoorRun r = startUnderBoard();
        long ms = waitEnd(r, 5000);
        ASSERT_GE(ms, 0) << "the door waited on " << c.what;
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), c.code);
        EXPECT_NE(r.errorText.find(std::string(c.file) + ": not a regular file"), std::string::npos)
            << r.errorText;
        closeRun(r);
    }
}

TEST_F(SignalProcessTest, EachSignalEndsTheRunWithinASecondUnderABoard) {
    struct Place {
        const char* name;
        std::function<void()> prepare;
        const char* reached; // what the caller has seen by then, or empty
    } places[] = {
        {"the drop-file error's pause, with a FIFO as the drop file",
         [this] { replaceWith("DOOR.SYS", "a FIFO"); }, ""},
        {"the key wait", [] {}, "Press any key"},
    };
    for (const auto& place : places) {
        for (int sig : endSignals) {
            SCOPED_TRACE(std::string(place.name) + ", signal " + std::to_string(sig));
            TearDown(); // a fresh node directory for each case
            SetUp();
            place.prepare();
            DoorRun r = startUnderBoard();
            std::string reached = place.reached;
            ASSERT_TRUE(pump(r, 5000, [&] {
                return reached.empty() ? r.errorText.find("not a regular") != std::string::npos
                                       : r.output.find(reached) != std::string::npos;
            })) << r.output;
            ASSERT_FALSE(r.ended);
            ::kill(r.pid, sig);
            expectEndedBySignal(r, sig, waitEnd(r, 3000));
            closeRun(r);
        }
    }
}

TEST_F(SignalProcessTest, EachSignalEndsTheRunWithinASecondAtTheSysopsTerminal) {
    struct Place {
        const char* name;
        const char* keys; // ALT as the ESC prefix
        std::function<bool(DoorRun&)> reached;
    } places[] = {
        {"a DOS shell",
         "\x1b"
         "d",
         [this](DoorRun&) { return fs::exists(dir / "shell.pid"); }},
        {"the hot-key help",
         "\x1b"
         "h",
         [](DoorRun& r) { return r.output.find("Any key to continue") != std::string::npos; }},
    };
    for (const auto& place : places) {
        for (int sig : endSignals) {
            SCOPED_TRACE(std::string(place.name) + ", signal " + std::to_string(sig));
            TearDown(); // a fresh node directory for each case
            SetUp();
            DoorRun r = startAtTerminal();
            ASSERT_TRUE(pump(r, 8000, [&] {
                return r.output.find("Press any key") != std::string::npos;
            })) << r.output;
            ASSERT_EQ(::write(r.io, place.keys, 2), 2);
            ASSERT_TRUE(pump(r, 5000, [&] { return place.reached(r); })) << r.output;
            ASSERT_FALSE(r.ended);
            pid_t shell = 0;
            if (fs::exists(dir / "shell.pid")) std::ifstream(dir / "shell.pid") >> shell;
            ::kill(r.pid, sig);
            expectEndedBySignal(r, sig, waitEnd(r, 3000));
            // The terminal is back in its normal mode, and no shell is left.
            termios mode{};
            ASSERT_EQ(::tcgetattr(r.io, &mode), 0);
            EXPECT_NE(mode.c_lflag & ICANON, 0u);
            EXPECT_NE(mode.c_lflag & ECHO, 0u);
            if (shell > 0) {
                bool gone = false;
                for (int i = 0; i < 100 && !gone; ++i) {
                    gone = ::kill(shell, 0) != 0;
                    if (!gone) ::usleep(10'000);
                }
                EXPECT_TRUE(gone) << "the shell " << shell << " outlived the door";
                if (!gone) ::kill(shell, SIGKILL);
            }
            closeRun(r);
        }
    }
}

// The sysop's keys for signals, typed at the shell the door started, belong
// to that shell's job: Ctrl-C ends the program running there, not the door.
TEST_F(SignalProcessTest, CtrlCAtTheSysopsShellEndsOnlyWhatRunsThere) {
    DoorRun r = startAtTerminal();
    ASSERT_TRUE(pump(r, 8000, [&] { return r.output.find("Press any key") != std::string::npos; }))
        << r.output;
    ASSERT_EQ(::write(r.io,
                      "\x1b"
                      "d",
                      2),
              2);
    ASSERT_TRUE(pump(r, 5000, [&] { return fs::exists(dir / "shell.pid"); })) << r.output;
    pid_t shell = 0;
    std::ifstream(dir / "shell.pid") >> shell;
    ASSERT_GT(shell, 0);
    // The terminal is in its normal mode while the shell runs: ^C is SIGINT
    // for the terminal's foreground.
    ::usleep(200'000);
    ASSERT_EQ(::write(r.io, "\x03", 1), 1);
    bool shellGone = pump(r, 3000, [&] { return ::kill(shell, 0) != 0; });
    EXPECT_TRUE(shellGone) << "the shell did not get the sysop's Ctrl-C";
    if (!shellGone) ::kill(shell, SIGKILL);
    // The door goes on, back at its prompt, and ends on a key as always.
    pump(r, 1500, [&] { return r.ended; });
    ASSERT_FALSE(r.ended) << "the door ended with status " << r.status;
    ASSERT_EQ(::write(r.io, "x", 1), 1);
    ASSERT_GE(waitEnd(r, 5000), 0);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    closeRun(r);
}

} // namespace
