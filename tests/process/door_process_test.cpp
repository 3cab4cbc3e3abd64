// The real kestrel binary run as a BBS runs it: the caller's connection as
// standard input and output, a DOOR.SYS in the node's own directory given
// with /P, the door's files in the working directory, no terminal.
#include "process/launch.h"
#include "support/door_sys.h"
#include "support/node_directory.h"
#include "support/read_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::test::doorSys;
using kestrel::test::readUntil;
using Clock = std::chrono::steady_clock;

const std::string prompt = "Press any key to return to the BBS...";
// The last bytes of a complete run. Tests look for them at the very end of the stream, so output
// lost as the door exits is noticed.
const std::string creditsEnd = "290\x1b[0m\x1b[255D\r\n";

// received grows over several reads, so a test can search the whole stream. caller goes back to -1
// once closed, which keeps finish from reading or closing that descriptor again.
struct Door {
    pid_t pid = -1;
    int caller = -1; // the test's end of the caller's connection
    std::string received;
};

class DoorProcessTest : public kestrel::test::NodeDirectoryTest {
protected:
    // Starts the door for `node`, its DOOR.SYS in dir/nodeN.
    Door start(int node) {
        // Each node has its own directory for DOOR.SYS, while all doors work in dir and so share
        // its message files and log.
        std::string nodeDir = "node" + std::to_string(node);
        write(fs::path(nodeDir) / "DOOR.SYS", doorSys(node, 60));
        // Both ends close on exec; otherwise a door started later could hold an earlier door's
        // connection open and hide a hang-up.
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        Door d;
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY, "--console=none", "--scroll-lock=off",
                  "/P" + (dir / nodeDir).string(), "/N" + std::to_string(node)};
        l.in = l.out = sv[1];
        l.cwd = dir;
        // The test's copy of sv[1] is closed right after the launch. Kept open, it would stop
        // sv[0] from reading end of file when the door ends.
        d.pid = kestrel::test::launch(l);
        ::close(sv[1]);
        d.caller = sv[0];
        return d;
    }

    // Waits for the door's end (10 seconds at most) and reads what is left.
    int finish(Door& d) {
        // The connection is read during the wait, for a door blocked on a full socket would never
        // end. The text looked for is one the door does not send, so each call just collects what
        // comes.
        int status = kestrel::test::waitEnd(d.pid, std::chrono::seconds(10), [&] {
            readUntil(d.caller, d.received, "\x01never", 20);
        });
        // WIFEXITED is false for -1, so a door that did not end in time fails the caller's
        // assertion.
        if (status == -1) return -1;
        if (d.caller >= 0) {
            readUntil(d.caller, d.received, "\x01never", 100);
            ::close(d.caller);
            d.caller = -1;
        }
        return status;
    }
};

using kestrel::test::runStart;

TEST_F(DoorProcessTest, AFullRunOnStandardInputAndOutput) {
    Door d = start(1);
    ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.received;
    ASSERT_EQ(::write(d.caller, "x", 1), 1);
    int status = finish(d);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(d.received.find("Checking Chat Status for \x1b[1;35mJorin Pellam"),
              std::string::npos);
    EXPECT_NE(d.received.find("\x1b[1;31mAway\x1b[0m\r\nCome back later.\r\n"), std::string::npos);
    EXPECT_TRUE(d.received.ends_with(creditsEnd)) << d.received;
    // A run ended by a key adds one line to those of its start; a run whose caller goes does not.
    auto log = runStart;
    log.push_back("Kestrel - Version 1.00 - Finished!");
    EXPECT_EQ(logTexts(), log);
}

TEST_F(DoorProcessTest, TheCallerGoes) {
    std::string longFile;
    for (int i = 0; i < 3000; ++i)
        longFile += "A long message file, line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* name;
        bool longMessage;
        const char* waitFor; // what the caller has seen before going
        int signal;          // 0: the caller closes the connection
        int exitCode;
    } cases[] = {
        {"hangs up during the message file", true, "line 10\r\n", 0, 0},
        {"hangs up during the wait", false, "BBS...", 0, 0},
        {"SIGHUP during the wait", false, "BBS...", SIGHUP, 0},
        // The host ends the run as a shell would count it: 128 + the signal.
        {"SIGTERM during the wait", false, "BBS...", SIGTERM, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log's heading is written only to a new log, so each case needs the old one gone to
        // match runStart.
        fs::remove(dir / "KESTREL.LOG");
        if (c.longMessage) write("NOTAVAIL.CLR", longFile);
        Door d = start(1);
        ASSERT_TRUE(readUntil(d.caller, d.received, c.waitFor, 15000)) << d.received;
        if (c.signal == 0) {
            ::close(d.caller);
            d.caller = -1;
        } else {
            ::usleep(100'000); // into the wait
            ::kill(d.pid, c.signal);
        }
        int status = finish(d);
        // This holds for the signals too: the door must catch them and exit by itself, with 143
        // (128 + 15) for SIGTERM. A process killed by the signal would fail here.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(logTexts(), runStart) << "no end line, every line before it kept";
        if (c.longMessage) write("NOTAVAIL.CLR", "\x1b[1;31mAway\x1b[0m\r\n");
    }
}

TEST_F(DoorProcessTest, FiftyNodesShareOneLog) {
    constexpr int nodes = 50;
    std::vector<Door> doors;
    // All the doors are started before any gets its key, so their log lines can mix.
    for (int n = 1; n <= nodes; ++n)
        doors.push_back(start(n));
    for (auto& d : doors) {
        ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 30000)) << d.received;
        ASSERT_EQ(::write(d.caller, "x", 1), 1);
    }
    for (auto& d : doors) {
        int status = finish(d);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(d.received.ends_with(creditsEnd));
    }
    // The order of lines between nodes is not fixed, so the lines are counted. A lost, doubled or
    // torn line changes a count or adds an unknown key.
    std::map<std::string, int> counts;
    for (const auto& line : logTexts())
        ++counts[line];
    // The log holds 252 lines: 51 blank ones (one for the heading and one for each run), one
    // heading, three texts 50 times each and 50 node numbers. The single heading shows that just
    // one of the runs began the log.
    std::map<std::string, int> expected = {
        {" ", nodes + 1},
        {"\xFE\xFE\xFE Kestrel - Version 1.00 - Log File", 1},
        {"Kestrel - Version 1.00 - Started!", nodes},
        {"User Name: EDDA MARSH", nodes},
        {"Kestrel - Version 1.00 - Finished!", nodes},
    };
    for (int n = 1; n <= nodes; ++n)
        expected["Node Number: " + std::to_string(n)] = 1;
    EXPECT_EQ(counts, expected);
}

} // namespace
