// kestrel-sysop's command line.
#include "sysop/command_line.h"

#include <gtest/gtest.h>

namespace kestrel::sysop {
namespace {

// Each row goes through parseCommandLine once, and all fields of the result are compared, so a row
// also pins what its arguments must leave alone. Options may stand before or after the command, a
// directory may be joined to its option or follow it, and {"on", "-h"} must come out as help, not
// on.
TEST(SysopCommandLineTest, CommandsAndTheDoorDirectory) {
    // The last two members have defaults, so a row spells them out only where they matter:
    // {"attach", "12"} expects node 12 and pid 0, while {"attach", "pid:4711"} expects node 0 and
    // pid 4711. A row without a directory option expects ".".
    struct Case {
        std::vector<std::string> args;
        Command command;
        std::string dir;
        int node;
        int pid = 0;
        bool force = false;
    } cases[] = {
        {{"on"}, Command::on, ".", 0},
        {{"-d", "/bbs/doors/kestrel", "off"}, Command::off, "/bbs/doors/kestrel", 0},
        {{"off", "-d", "/x"}, Command::off, "/x", 0},
        {{"--dir=/y", "auto"}, Command::automatic, "/y", 0},
        {{"-d/z", "status"}, Command::status, "/z", 0},
        {{"list"}, Command::list, ".", 0},
        {{"attach", "12"}, Command::attach, ".", 12},
        {{"attach", "pid:4711"}, Command::attach, ".", 0, 4711},
        {{"--force", "-d", "/w", "on"}, Command::on, "/w", 0, 0, true},
        {{"auto", "-f"}, Command::automatic, ".", 0, 0, true},
        {{"--help"}, Command::help, ".", 0},
        {{"on", "-h"}, Command::help, ".", 0},
        {{"--version"}, Command::version, ".", 0},
    };
    for (const auto& c : cases) {
        // All rows share the same checks below, so the trace is what tells which arguments failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        ParsedCommandLine p = parseCommandLine(c.args);
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.line.command, c.command);
        EXPECT_EQ(p.line.doorDir, c.dir);
        EXPECT_EQ(p.line.node, c.node);
        EXPECT_EQ(p.line.pid, c.pid);
        EXPECT_EQ(p.line.force, c.force);
    }
}

// The rows sit on the edges of what is accepted: 0 and 256 are both refused as node numbers, and
// digits followed by a letter are refused as a whole rather than read up to the letter.
TEST(SysopCommandLineTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        // A fragment that may stand anywhere in the error text, so the wording around it can
        // change.
        const char* says;
    } cases[] = {
        {{}, "no command"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"attach"}, "needs a node number"},
        {{"attach", "0"}, "not a node number"},
        {{"attach", "256"}, "not a node number"},
        {{"attach", "1x"}, "not a node number"},
        {{"attach", "pid:"}, "not a process number"},
        {{"attach", "pid:0"}, "not a process number"},
        {{"attach", "pid:12a"}, "not a process number"},
        {{"attach", "pid:1234567890"}, "not a process number"},
        {{"on", "off"}, "too many arguments"},
        {{"-d"}, "needs a door directory"},
        {{"--dir=", "on"}, "door directory is empty"},
        {{"--frobnicate", "on"}, "unknown option '--frobnicate'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The streamed second parse runs only when the check fails, to show the whole message.
        EXPECT_NE(parseCommandLine(c.args).error.find(c.says), std::string::npos)
            << parseCommandLine(c.args).error;
    }
}

// The usage text comes from the tables: every command and option in its
// column, the text of a long label after two spaces, further lines under
// the first, no line wider than a terminal.
TEST(SysopCommandLineTest, TheUsageTextListsEveryCommandAndOptionInItsColumns) {
    std::string usage = usageText();
    // The line ends inside each piece matter: they pin where a label starts and which line follows
    // it.
    for (const char* row : {
             "\nCommands:\n  on          the sysop is available: every node shows AVAIL\n",
             "\n  auto        nothing set: each node asks its console's Scroll Lock or F12\n"
             "              (on, off and auto refuse a DIR with no KESTREL.CTL: --force)\n",
             "\n  attach N    the sysop's screen of node N",
             "\n  attach pid:PID  the same for the node with process number PID (one of two\n"
             "              nodes that run with one number)\n",
             "\nOptions:\n  -d DIR, --dir=DIR  the door directory\n",
             "\n  -f, --force        on/off/auto even where DIR has no KESTREL.CTL\n",
             "\n  -h, --help         show this text and exit\n",
             "\n  --version          show the version and exit\n\n",
         })
        EXPECT_NE(usage.find(row), std::string::npos) << row;
    // A last line without its line end must stop the test here: npos + 1 wraps to 0, and the loop
    // would start over without end.
    for (std::size_t start = 0; start < usage.size();) {
        std::size_t end = usage.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        start = end + 1;
    }
    // Every command the text names is one the parser takes.
    for (const char* word : {"on", "off", "auto", "status", "list"})
        EXPECT_TRUE(parseCommandLine({word}).error.empty()) << word;
    // attach is tried apart from the words above because it is an error without a number.
    EXPECT_EQ(parseCommandLine({"attach", "pid:42"}).line.pid, 42);
    EXPECT_EQ(parseCommandLine({"-dnodes", "attach", "7"}).line.node, 7);
    EXPECT_EQ(parseCommandLine({"-dnodes", "list"}).line.doorDir, "nodes");
}

} // namespace
} // namespace kestrel::sysop
