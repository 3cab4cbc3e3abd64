// Host options: the wirings of --line, the telnet and charset words, -h.
#include "host/codec/options.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using host::codec::LineKind;

TEST(HostOptions, LineWirings) {
    struct Case {
        const char* value;
        bool ok;
        LineKind kind;
        int fd;
        const char* path;
        int port;
    } cases[] = {
        {"auto", true, LineKind::automatic, -1, "", 0},
        {"stdio", true, LineKind::stdio, -1, "", 0},
        {"none", true, LineKind::none, -1, "", 0},
        {"fd:5", true, LineKind::fd, 5, "", 0},
        {"fd:x", false, LineKind::automatic, -1, "", 0},
        {"tty:/dev/ttyS0", true, LineKind::tty, -1, "/dev/ttyS0", 0},
        {"tcp:127.0.0.1:2323", true, LineKind::tcp, -1, "127.0.0.1", 2323},
        {"tcp:bbs.example:23", true, LineKind::tcp, -1, "bbs.example", 23},
        {"tcp:[::1]:6000", true, LineKind::tcp, -1, "::1", 6000},
        {"tcp:127.0.0.1", false, LineKind::automatic, -1, "", 0},
        {"tcp:127.0.0.1:0", false, LineKind::automatic, -1, "", 0},
        {"tcp:127.0.0.1:65536", false, LineKind::automatic, -1, "", 0},
        {"tcp::23", false, LineKind::automatic, -1, "", 0},
        {"tcp:host:2x", false, LineKind::automatic, -1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        host::codec::LineWiring w;
        ASSERT_EQ(host::codec::parseLineWiring(c.value, w), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.fd, c.fd);
        EXPECT_EQ(w.path, c.path);
        EXPECT_EQ(w.port, c.port);
    }
}

TEST(HostOptions, HelpCharsetAndTheDoorsOwnArguments) {
    auto r = host::codec::parseOptions({"-h", "--charset=utf8", "/N3", "?"});
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.options.help);
    EXPECT_EQ(r.options.charset, host::codec::Charset::utf8);
    EXPECT_EQ(r.options.dosArguments, (std::vector<std::string>{"/N3", "?"}));
    EXPECT_FALSE(host::codec::parseOptions({"--charset=latin1"}).error.empty());
    EXPECT_EQ(host::codec::parseOptions({}).options.charset, host::codec::Charset::cp437);
}

// Each option's words set what they say; any other value is refused with the
// words the option takes, the first fault of a command line being the one
// told.
TEST(HostOptions, EveryOptionTakesItsWordsAndNamesThemForAnother) {
    using namespace host::codec;
    struct Case {
        const char* arg;
        bool (*holds)(const Options&);
        const char* error;
    } cases[] = {
        {"--console=tty", [](const Options& o) { return o.console == ConsoleMode::tty; }, ""},
        {"--console=none", [](const Options& o) { return o.console == ConsoleMode::none; }, ""},
        {"--console", nullptr, "--console takes auto, tty or none, not ''"},
        {"--scroll-lock=off", [](const Options& o) { return o.scrollLock == ScrollLockMode::off; },
         ""},
        {"--scroll-lock=file:/run/flag",
         [](const Options& o) {
             return o.scrollLock == ScrollLockMode::file && o.scrollLockFile == "/run/flag";
         },
         ""},
        {"--scroll-lock=file:", nullptr,
         "--scroll-lock takes auto, on, off or file:PATH, not 'file:'"},
        {"--line=fd:7",
         [](const Options& o) { return o.line.kind == LineKind::fd && o.line.fd == 7; }, ""},
        {"--line=pipe", nullptr,
         "--line takes auto, stdio, fd:N, tty:PATH, tcp:HOST:PORT or none, not 'pipe'"},
        {"--com2=none",
         [](const Options& o) { return o.com[1] && o.com[1]->kind == LineKind::none && !o.com[0]; },
         ""},
        {"--com4=fd:9", [](const Options& o) { return o.com[3] && o.com[3]->fd == 9; }, ""},
        {"--com5=none", nullptr, "unknown option '--com5=none' (see --help)"},
        {"--com3=q", nullptr,
         "--com3 takes auto, stdio, fd:N, tty:PATH, tcp:HOST:PORT or none, not 'q'"},
        {"--telnet=off", [](const Options& o) { return o.telnet == TelnetMode::off; }, ""},
        {"--telnet=1", nullptr, "--telnet takes auto, on or off, not '1'"},
        {"--speaker=wav:/tmp/x.wav",
         [](const Options& o) {
             return o.speaker == SpeakerMode::wav && o.speakerFile == "/tmp/x.wav";
         },
         ""},
        {"--speaker=wav:", nullptr, "--speaker takes auto, none or wav:PATH, not 'wav:'"},
        {"--version", [](const Options& o) { return o.version && !o.help; }, ""},
        {"--help", [](const Options& o) { return o.help; }, ""},
        {"--help=1", nullptr, "unknown option '--help=1' (see --help)"},
        {"--bogus", nullptr, "unknown option '--bogus' (see --help)"},
        {"-x", [](const Options& o) { return o.dosArguments == std::vector<std::string>{"-x"}; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        ParseResult r = parseOptions({c.arg, "--telnet=bad"});
        if (c.holds != nullptr) {
            EXPECT_TRUE(c.holds(r.options));
            EXPECT_EQ(r.error, "--telnet takes auto, on or off, not 'bad'");
        } else {
            EXPECT_EQ(r.error, c.error);
        }
    }
}

// The help text lists every option once, each text in the column beside its
// name (or under a name too long for it), no line wider than a terminal.
TEST(HostOptions, TheHelpTextListsEveryOptionInItsColumns) {
    std::string help = host::codec::optionsHelp("kestrel");
    EXPECT_TRUE(help.starts_with("Usage: kestrel [host options] [door arguments]\n")) << help;
    std::size_t options = help.find("\nHost options:\n");
    ASSERT_NE(options, std::string::npos);
    for (const char* label :
         {"\n  --help, -h             show this text and exit\n",
          "\n  --version              show the version and exit\n",
          "\n  --console=auto|tty|none\n                         the sysop's local screen",
          "\n  --scroll-lock=auto|on|off|file:PATH\n                         where",
          "\n  --line=auto|stdio|fd:N|tty:PATH|tcp:HOST:PORT|none\n                         what",
          "\n  --com1=... --com4=...  the same for one port, over --line\n",
          "\n  --telnet=auto|on|off   telnet on the caller's line",
          "\n  --charset=cp437|utf8   the caller's terminal",
          "\n  --speaker=auto|none|wav:PATH\n                         where the PC speaker's"})
        EXPECT_NE(help.find(label, options), std::string::npos) << label;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends without its line end";
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace
} // namespace kestrel
