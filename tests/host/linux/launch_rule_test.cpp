// The launch rule as a table: the descriptors the door was started with,
// the options and the session, and the caller's line and screen it gives.
#include "host/linux/launch.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

namespace lh = host::linuxhost;
using host::LineKind;
using lh::FdKind;
using lh::Screen;

lh::DeviceId device(int n) {
    lh::DeviceId d;
    d.device = static_cast<dev_t>(n);
    d.known = true;
    return d;
}

TEST(LaunchRule, WhoIsOnWhichDescriptor) {
    const lh::DeviceId pty = device(1), otherTty = device(2), none{};
    struct Case {
        const char* name;
        FdKind in;
        std::vector<lh::Inherited> above;
        std::string options; // one host option, or empty
        bool kitLogon;
        bool handleUsable;
        lh::DeviceId terminal, lineDevice;
        LineKind line;
        int fd; // for fd lines
        Screen screen;
        bool error;
        bool note;
        bool leads = false; // the door leads the session on its terminal (forkpty)
    } cases[] = {
        {"forkpty, a board's caller",
         FdKind::terminal,
         {},
         "",
         false,
         false,
         pty,
         none,
         LineKind::stdio,
         -1,
         Screen::none,
         false,
         false},
        {"a sysop's terminal, a local logon",
         FdKind::terminal,
         {},
         "",
         true,
         false,
         pty,
         none,
         LineKind::none,
         -1,
         Screen::terminal,
         false,
         false},
        {"forkpty, a local logon: a board's start",
         FdKind::terminal,
         {},
         "",
         true,
         false,
         pty,
         none,
         LineKind::stdio,
         -1,
         Screen::none,
         false,
         true,
         true},
        {"forkpty, a local logon, --console=tty",
         FdKind::terminal,
         {},
         "--console=tty",
         true,
         false,
         pty,
         none,
         LineKind::none,
         -1,
         Screen::terminal,
         false,
         false,
         true},
        {"forkpty and a DOOR32 handle: the pty wins",
         FdKind::terminal,
         {{7, FdKind::socket, true}},
         "",
         false,
         true,
         pty,
         none,
         LineKind::stdio,
         -1,
         Screen::none,
         false,
         false,
         true},
        {"a DOOR32 handle, standard input /dev/null",
         FdKind::nullDevice,
         {{7, FdKind::socket, true}},
         "",
         false,
         true,
         none,
         none,
         LineKind::fd,
         7,
         Screen::none,
         false,
         false},
        {"a DOOR32 handle, standard input closed",
         FdKind::closed,
         {{7, FdKind::socket, true}, {8, FdKind::socket, true}},
         "",
         false,
         true,
         otherTty,
         none,
         LineKind::fd,
         7,
         Screen::none,
         false,
         false},
        {"--line=none, a drop file's session at a terminal",
         FdKind::terminal,
         {},
         "--line=none",
         false,
         false,
         pty,
         none,
         LineKind::none,
         -1,
         Screen::terminal,
         false,
         false},
        {"--line=none on a pty the door leads",
         FdKind::terminal,
         {},
         "--line=none",
         false,
         false,
         pty,
         none,
         LineKind::none,
         -1,
         Screen::terminal,
         false,
         false,
         true},
        {"--line=none with no terminal",
         FdKind::nullDevice,
         {},
         "--line=none",
         false,
         false,
         none,
         none,
         LineKind::none,
         -1,
         Screen::none,
         false,
         false},
        {"socketpair, the board's terminal left alone",
         FdKind::socket,
         {},
         "",
         false,
         false,
         otherTty,
         none,
         LineKind::stdio,
         -1,
         Screen::none,
         false,
         false},
        {"pipes",
         FdKind::pipe,
         {},
         "",
         false,
         false,
         none,
         none,
         LineKind::stdio,
         -1,
         Screen::none,
         false,
         false},
        {"DOOR32 handle",
         FdKind::terminal,
         {{7, FdKind::socket, true}},
         "",
         false,
         true,
         pty,
         none,
         LineKind::fd,
         7,
         Screen::none,
         false,
         false},
        {"/dev/null and one socket above 2",
         FdKind::nullDevice,
         {{5, FdKind::socket, true}, {6, FdKind::socket, false}},
         "",
         false,
         false,
         none,
         none,
         LineKind::fd,
         5,
         Screen::none,
         false,
         false},
        {"/dev/null and none",
         FdKind::nullDevice,
         {{6, FdKind::socket, false}},
         "",
         false,
         false,
         none,
         none,
         LineKind::automatic,
         -1,
         Screen::none,
         true,
         false},
        {"closed and two",
         FdKind::closed,
         {{5, FdKind::socket, true}, {8, FdKind::socket, true}},
         "",
         false,
         false,
         none,
         none,
         LineKind::automatic,
         -1,
         Screen::none,
         true,
         false},
        {"the sysop names the line",
         FdKind::terminal,
         {},
         "--line=fd:5",
         false,
         false,
         pty,
         otherTty,
         LineKind::fd,
         5,
         Screen::terminal,
         false,
         false},
        {"the line named is the terminal",
         FdKind::terminal,
         {},
         "--line=fd:0",
         false,
         false,
         pty,
         pty,
         LineKind::fd,
         0,
         Screen::none,
         false,
         true},
        {"--line=stdio on a board's pty",
         FdKind::terminal,
         {},
         "--line=stdio",
         false,
         false,
         pty,
         pty,
         LineKind::stdio,
         -1,
         Screen::none,
         false,
         false},
        {"--console=tty keeps the terminal from auto",
         FdKind::terminal,
         {},
         "--console=tty",
         false,
         false,
         pty,
         none,
         LineKind::none,
         -1,
         Screen::terminal,
         false,
         false},
        {"--console=none",
         FdKind::terminal,
         {},
         "--console=none",
         true,
         false,
         pty,
         none,
         LineKind::none,
         -1,
         Screen::none,
         false,
         false},
        {"a local logon with the board's socket",
         FdKind::socket,
         {},
         "",
         true,
         false,
         otherTty,
         none,
         LineKind::none,
         -1,
         Screen::terminal,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (!c.options.empty()) args.push_back(c.options);
        host::Options options = host::parseOptions(args).options;
        lh::StartDescriptors start;
        start.in = c.in;
        start.out = c.in == FdKind::closed ? FdKind::nullDevice : c.in;
        start.stdioTerminal = c.in == FdKind::terminal;
        start.leadsTerminal = c.leads;
        start.above = c.above;
        host::SessionFacts facts;
        facts.kitLogon = c.kitLogon;
        facts.callerHandle = c.handleUsable ? 7 : -1;
        lh::LaunchChoice got =
            lh::chooseLaunch(options, start, facts, c.handleUsable, c.terminal, c.lineDevice);
        EXPECT_EQ(!got.error.empty(), c.error) << got.error;
        if (!c.error) {
            EXPECT_EQ(got.line.kind, c.line);
            if (c.line == LineKind::fd) {
                EXPECT_EQ(got.line.fd, c.fd);
            }
        }
        EXPECT_EQ(got.screen, c.screen);
        EXPECT_EQ(!got.note.empty(), c.note) << got.note;
        if (c.note && c.leads) {
            EXPECT_NE(got.note.find("set BBSTYPE"), std::string::npos) << got.note;
        }
        // The screen is the one chosen before the drop file is read.
        std::string early;
        EXPECT_EQ(lh::chooseScreen(options, start, c.kitLogon, c.terminal, c.lineDevice, early),
                  c.screen);
    }
}

TEST(LaunchRule, ClosedStandardOutputIsNoLine) {
    // Standard output closed at start: the door could never write to the
    // caller on standard input's line, so it is no line; another line found
    // first still serves.
    const lh::Inherited socket{5, FdKind::socket, true};
    struct Case {
        const char* name;
        FdKind in;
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
        host::Options options = host::parseOptions({}).options;
        lh::StartDescriptors start;
        start.in = c.in;
        start.out = FdKind::closed;
        start.stdioTerminal = c.in == FdKind::terminal;
        start.above = c.above;
        host::SessionFacts facts;
        facts.callerHandle = c.handleUsable ? 7 : -1;
        lh::LaunchChoice got =
            lh::chooseLaunch(options, start, facts, c.handleUsable, lh::DeviceId{}, lh::DeviceId{});
        EXPECT_EQ(!got.error.empty(), c.error) << got.error;
        if (c.error) {
            EXPECT_NE(got.error.find("standard output is closed"), std::string::npos) << got.error;
        } else {
            EXPECT_EQ(got.line.kind, c.line);
        }
    }
}

} // namespace
} // namespace kestrel
