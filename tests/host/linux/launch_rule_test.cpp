// The launch rule as a table: the descriptors the door was started with,
// the options and the session, and the caller's line and screen it gives.
#include "host/linux/launch.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

namespace lh = host::linuxhost;
using host::codec::LineKind;
using lh::FdKind;
using lh::Screen;

// Runs the launch rule over tables of starts and compares the line, screen, error and note it
// gives with what each row expects. The loops turn each row into parsed options, start descriptors
// and session facts, then hand them to chooseLaunch with the devices of the terminal and of the
// named line. The first table varies what the door inherited while standard output is usable; the
// second keeps standard output closed. Devices made here are marked known and differ only by
// number, so two are the same device just when their numbers match; rows that have no terminal
// leave the default one.
lh::DeviceId device(int n) {
    lh::DeviceId d;
    d.device = static_cast<dev_t>(n);
    d.known = true;
    return d;
}

// Each row is one way a door can be started. Rows use designated initializers, so they must name
// members in the order the struct declares them, and a member left out takes its default: no
// options, no terminal, screen none, no error and no note.
TEST(LaunchRule, WhoIsOnWhichDescriptor) {
    const lh::DeviceId pty = device(1), otherTty = device(2);
    // The number is the descriptor the rule should hand back. Only unconnected6 has false as its
    // third value, and the rows show that it does not count: beside socket5 the choice is still 5,
    // and on its own it leaves no line at all.
    const lh::Inherited socket5{5, FdKind::socket, true}, socket7{7, FdKind::socket, true};
    const lh::Inherited socket8{8, FdKind::socket, true}, unconnected6{6, FdKind::socket, false};
    struct Case {
        const char* name;
        // What the door was started with.
        FdKind in;
        // More than one candidate here is an error unless something names the line: socket5 with
        // socket8 fails, while socket7 with socket8 gives 7 when the DOOR32.SYS handle is usable.
        std::vector<lh::Inherited> above{};
        std::string options{}; // one host option, or empty
        bool kitLogon = false;
        bool handleUsable = false; // DOOR32.SYS names descriptor 7 and it is usable
        // The two are compared with each other. With --line=fd:5 the line is on otherTty and the
        // terminal is pty, so the terminal is free to be the screen; with --line=fd:0 both are
        // pty, so the screen is none and a note is due.
        lh::DeviceId terminal{}, lineDevice{};
        bool leads = false; // the door leads the session on its terminal (forkpty)
        // What the rule gives.
        LineKind line;
        int fd = -1; // for fd lines
        Screen screen = Screen::none;
        // For error and note a row only says whether there is a text; the wording is checked
        // further down, and only where it matters.
        bool error = false;
        bool note = false;
    } cases[] = {
        // clang-format off
        {.name = "forkpty, a board's caller", .in = FdKind::terminal, .terminal = pty, .line = LineKind::stdio},
        {.name = "a sysop's terminal, a local logon", .in = FdKind::terminal, .kitLogon = true, .terminal = pty, .line = LineKind::none, .screen = Screen::terminal},
        {.name = "forkpty, a local logon: a board's start", .in = FdKind::terminal, .kitLogon = true, .terminal = pty, .leads = true, .line = LineKind::stdio, .note = true},
        {.name = "forkpty, a local logon, --console=tty", .in = FdKind::terminal, .options = "--console=tty", .kitLogon = true, .terminal = pty, .leads = true, .line = LineKind::none, .screen = Screen::terminal},
        {.name = "forkpty and a DOOR32 handle: the pty wins", .in = FdKind::terminal, .above = {socket7}, .handleUsable = true, .terminal = pty, .leads = true, .line = LineKind::stdio},
        {.name = "a DOOR32 handle, standard input /dev/null", .in = FdKind::nullDevice, .above = {socket7}, .handleUsable = true, .line = LineKind::fd, .fd = 7},
        {.name = "a DOOR32 handle, standard input closed", .in = FdKind::closed, .above = {socket7, socket8}, .handleUsable = true, .terminal = otherTty, .line = LineKind::fd, .fd = 7},
        {.name = "--line=none, a drop file's session at a terminal", .in = FdKind::terminal, .options = "--line=none", .terminal = pty, .line = LineKind::none, .screen = Screen::terminal},
        {.name = "--line=none on a pty the door leads", .in = FdKind::terminal, .options = "--line=none", .terminal = pty, .leads = true, .line = LineKind::none, .screen = Screen::terminal},
        {.name = "--line=none with no terminal", .in = FdKind::nullDevice, .options = "--line=none", .line = LineKind::none},
        {.name = "socketpair, the board's terminal left alone", .in = FdKind::socket, .terminal = otherTty, .line = LineKind::stdio},
        {.name = "pipes", .in = FdKind::pipe, .line = LineKind::stdio},
        {.name = "DOOR32 handle", .in = FdKind::terminal, .above = {socket7}, .handleUsable = true, .terminal = pty, .line = LineKind::fd, .fd = 7},
        {.name = "/dev/null and one socket above 2", .in = FdKind::nullDevice, .above = {socket5, unconnected6}, .line = LineKind::fd, .fd = 5},
        {.name = "/dev/null and none", .in = FdKind::nullDevice, .above = {unconnected6}, .line = LineKind::automatic, .error = true},
        {.name = "closed and two", .in = FdKind::closed, .above = {socket5, socket8}, .line = LineKind::automatic, .error = true},
        {.name = "the sysop names the line", .in = FdKind::terminal, .options = "--line=fd:5", .terminal = pty, .lineDevice = otherTty, .line = LineKind::fd, .fd = 5, .screen = Screen::terminal},
        {.name = "the line named is the terminal", .in = FdKind::terminal, .options = "--line=fd:0", .terminal = pty, .lineDevice = pty, .line = LineKind::fd, .fd = 0, .note = true},
        {.name = "--line=stdio on a board's pty", .in = FdKind::terminal, .options = "--line=stdio", .terminal = pty, .lineDevice = pty, .line = LineKind::stdio},
        {.name = "--console=tty keeps the terminal from auto", .in = FdKind::terminal, .options = "--console=tty", .terminal = pty, .line = LineKind::none, .screen = Screen::terminal},
        {.name = "--console=none", .in = FdKind::terminal, .options = "--console=none", .kitLogon = true, .terminal = pty, .line = LineKind::none},
        {.name = "a local logon with the board's socket", .in = FdKind::socket, .kitLogon = true, .terminal = otherTty, .line = LineKind::none, .screen = Screen::terminal},
        // clang-format on
    };
    // A row without options passes an empty argument list, not an empty argument, so the parser
    // sees a plain start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (!c.options.empty()) args.push_back(c.options);
        host::codec::Options options = host::codec::parseOptions(args).options;
        lh::StartDescriptors start;
        start.in = c.in;
        // Standard output follows standard input, except that a closed input gets a null output. A
        // closed output would bring in the rule that the next test covers, and "closed and two"
        // would no longer test the choice between two sockets.
        start.out = c.in == FdKind::closed ? FdKind::nullDevice : c.in;
        start.stdioTerminal = c.in == FdKind::terminal;
        start.leadsTerminal = c.leads;
        start.above = c.above;
        host::SessionFacts facts;
        facts.kitLogon = c.kitLogon;
        // The handle is 7 to match socket7 in the rows, and -1 when the row has none; the usable
        // flag is passed to the rule separately.
        facts.callerHandle = c.handleUsable ? 7 : -1;
        lh::LaunchChoice got =
            lh::chooseLaunch(options, start, facts, c.handleUsable, c.terminal, c.lineDevice);
        EXPECT_EQ(!got.error.empty(), c.error) << got.error;
        // In rows that expect an error the line column is only a filler and is not compared. The
        // screen still is, so a failed choice must leave it at none.
        if (!c.error) {
            EXPECT_EQ(got.line.kind, c.line);
            if (c.line == LineKind::fd) {
                EXPECT_EQ(got.line.fd, c.fd);
            }
        }
        EXPECT_EQ(got.screen, c.screen);
        EXPECT_EQ(!got.note.empty(), c.note) << got.note;
        // When the door leads its terminal, a local logon is taken for a board's start, and the
        // note must tell the sysop which setting to change. The other note, for a line that is the
        // terminal itself, has leads false and skips this check.
        if (c.note && c.leads) {
            EXPECT_NE(got.note.find("set BBSTYPE"), std::string::npos) << got.note;
        }
        // The screen is the one chosen before the drop file is read.
        std::string early;
        // Both functions must agree for the same start, even in the error rows. A change to the
        // screen rule in one of them alone fails here.
        EXPECT_EQ(lh::chooseScreen(options, start, c.kitLogon, c.terminal, c.lineDevice, early),
                  c.screen);
    }
}

// The rows pair starts where standard input would be the line, and so must fail, with starts where
// another descriptor serves.
TEST(LaunchRule, ClosedStandardOutputIsNoLine) {
    // Standard output closed at start: the door could never write to the
    // caller on standard input's line, so it is no line; another line found
    // first still serves.
    const lh::Inherited socket{5, FdKind::socket, true};
    struct Case {
        const char* name;
        FdKind in;
        // Empty in the DOOR32.SYS row as well: the handle reaches the rule through the session
        // facts and the usable flag, not through this list.
        std::vector<lh::Inherited> above;
        bool handleUsable;
        bool error;
        LineKind line;
    } cases[] = {
        {"a socketpair on standard input", FdKind::socket, {}, false, true, LineKind::none},
        {"a pipe on standard input", FdKind::pipe, {}, false, true, LineKind::none},
        {"a board's pty on standard input", FdKind::terminal, {}, false, true, LineKind::none},
        {"the caller's handle named in DOOR32.SYS", FdKind::socket, {}, true, false, LineKind::fd},
        {"one inherited socket, standard input closed",
         FdKind::closed,
         {socket},
         false,
         false,
         LineKind::fd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::codec::Options options = host::codec::parseOptions({}).options;
        lh::StartDescriptors start;
        start.in = c.in;
        // The one condition shared by all rows. Standard input keeps its own kind, so the socket,
        // pipe and terminal rows would otherwise look like good lines.
        start.out = FdKind::closed;
        start.stdioTerminal = c.in == FdKind::terminal;
        start.above = c.above;
        host::SessionFacts facts;
        facts.callerHandle = c.handleUsable ? 7 : -1;
        lh::LaunchChoice got =
            lh::chooseLaunch(options, start, facts, c.handleUsable, lh::DeviceId{}, lh::DeviceId{});
        EXPECT_EQ(!got.error.empty(), c.error) << got.error;
        if (c.error) {
            // The text must name the closed output as the cause, since a plain "no line found"
            // would send the sysop looking at standard input.
            EXPECT_NE(got.error.find("standard output is closed"), std::string::npos) << got.error;
        } else {
            // Only the kind is compared here; the first table checks which descriptor is chosen.
            EXPECT_EQ(got.line.kind, c.line);
        }
    }
}

} // namespace
} // namespace kestrel
