// Host options: the wirings of --line, the telnet and charset words, -h.
#include "host/codec/options.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using host::codec::LineKind;

// A port must lie in 1 to 65535, so 0 and 65536 both fail, as do a missing port, an empty host and
// digits followed by a letter. Brackets keep the colons of an IPv6 address apart from the port:
// "[::1]:6000" gives the path "::1" and port 6000.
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
        // After a refusal nothing is promised about the wiring, so the remaining columns of such a
        // row are not looked at.
        if (!c.ok) continue;
        // Members a wiring has no use for must keep their defaults: fd -1, an empty path, port 0.
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.fd, c.fd);
        EXPECT_EQ(w.path, c.path);
        EXPECT_EQ(w.port, c.port);
    }
}

TEST(HostOptions, HelpCharsetAndTheDoorsOwnArguments) {
    // Words that are not host options are kept in their order for the door.
    auto r = host::codec::parseOptions({"-h", "--charset=utf8", "/N3", "?"});
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.options.help);
    EXPECT_EQ(r.options.charset, host::codec::Charset::utf8);
    EXPECT_EQ(r.options.dosArguments, (std::vector<std::string>{"/N3", "?"}));
    EXPECT_FALSE(host::codec::parseOptions({"--charset=latin1"}).error.empty());
    EXPECT_EQ(host::codec::parseOptions({}).options.charset, host::codec::Charset::cp437);
}

} // namespace
} // namespace kestrel
