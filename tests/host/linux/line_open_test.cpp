// Opening a caller's line by what an option names: every failure gives the
// errno and the text for standard error, and leaves no descriptor open.
#include "host/linux/lines.h"
#include "support/descriptors.h"
#include "support/fixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a predefined macro, Clang through __has_feature. The tests
// that run out of descriptors are skipped when this is set.
#define KESTREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a preprocessor without __has_feature cannot parse the call, even
// behind a defined() test on the same line.
#define KESTREL_SANITIZED 1
#endif
#endif

namespace kestrel {
namespace {

namespace lh = host::linuxhost;
using host::codec::LineKind;
using host::codec::LineWiring;

// Opens lines by TCP address, descriptor number and tty path, and checks both the result and who
// owns the descriptor afterwards. Most tests count the process's open descriptors before and after
// a call, so whatever a test needs for itself must be open before the first count. Two tests lower
// the process's descriptor limit around a single call and put it back before they judge the
// result. LoopbackPort gives the TCP cases a local port that accepts, refuses or stays silent, and
// this helper builds the wiring that an option would give.
LineWiring wiring(LineKind kind, int fd, std::string path = {}, int port = 0) {
    return LineWiring{kind, fd, std::move(path), port};
}

// A TCP socket on a free loopback port, listening with room for `backlog`
// (or not listening at all: connections to it are refused).
struct LoopbackPort {
    lh::Fd socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int port = 0;
    // A backlog of -1 binds without listening. The port stays reserved while the object lives, so
    // no other program can start to listen there and turn the refusal into a connection. The
    // checks are EXPECT because gtest's fatal assertions cannot be used in a constructor.
    explicit LoopbackPort(int backlog) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the zeroed address is 0, which lets the kernel pick a free one; getsockname
        // then reads back which it was.
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&a), len), 0);
        EXPECT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
        if (backlog >= 0) {
            EXPECT_EQ(::listen(socket.get(), backlog), 0);
        }
    }
};

TEST(ConnectTcp, FailuresGiveTheErrnoAndTheAddressAndLeaveNothingOpen) {
    LoopbackPort refusing(-1);
    // A full accept queue (backlog 0 holds one): Linux drops the next SYN,
    // and the connect never answers.
    LoopbackPort full(0);
    // Nobody accepts this connection, so it keeps the queue of one full for the rest of the test.
    // Its descriptor is open before the loop counts, so it does not disturb the comparison.
    auto queued = lh::connectTcp("127.0.0.1", full.port, 1000);
    ASSERT_TRUE(queued.ok()) << queued.error().text;
    struct Case {
        const char* what;
        std::string host;
        int port;
        int code;
        std::string text;
    };
    const std::string refused = "127.0.0.1:" + std::to_string(refusing.port);
    const std::string silent = "127.0.0.1:" + std::to_string(full.port);
    // Port -1 fails while the address is being resolved, before any connect. The resolver has its
    // own messages and no errno, hence code 0 with a text.
    const Case cases[] = {
        {"refused", "127.0.0.1", refusing.port, ECONNREFUSED,
         "cannot connect to " + refused + ": Connection refused"},
        {"no answer", "127.0.0.1", full.port, ETIMEDOUT,
         "cannot connect to " + silent + ": Connection timed out"},
        {"no such port", "127.0.0.1", -1, 0,
         "cannot connect to 127.0.0.1:-1: Servname not supported for ai_socktype"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t before = test::openDescriptorCount();
        // The last argument bounds the wait for the silent port; the kernel's own SYN retries
        // would go on far longer.
        auto got = lh::connectTcp(c.host, c.port, 200);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().code, c.code);
        EXPECT_EQ(got.error().text, c.text);
        // Counted while the failed result is still in scope, so a descriptor kept inside it would
        // show as well.
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
}

TEST(ConnectTcp, GivesTheConnectedSocketToItsOwner) {
    LoopbackPort listening(4);
    std::size_t before = test::openDescriptorCount();
    {
        // The inner block ends the result's life, so the second count shows that the socket was
        // closed by its owner.
        auto got = lh::connectTcp("127.0.0.1", listening.port, 1000);
        ASSERT_TRUE(got.ok()) << got.error().text;
        EXPECT_TRUE(lh::isTcpSocket(got->get()));
        EXPECT_TRUE(lh::loopbackPeer(got->get()));
        // Only the client end adds a descriptor: the connection waiting in the listener's queue
        // has none until it is accepted.
        EXPECT_EQ(test::openDescriptorCount(), before + 1);
    }
    EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(ConnectTcp, NoDescriptorLeftIsToldAsSuch) {
#ifdef KESTREL_SANITIZED
    GTEST_SKIP() << "needs a run with no descriptor left, which the sanitizers' checks take";
#endif
    LoopbackPort listening(4);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup gives the lowest free number, so all numbers below it are in use. The limit is one above
    // the highest number allowed: with 0 to 4 open, dup gives 5, and a limit of 5 leaves nothing
    // to open even after the probe is closed.
    lh::Fd probe(::dup(0));
    ASSERT_TRUE(probe);
    // Only the soft limit changes; with the hard limit kept, the old value can be restored without
    // privileges.
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(probe.get()); // every lower number is taken
    probe.reset();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    auto got = lh::connectTcp("127.0.0.1", listening.port, 1000);
    // Restored before the result is looked at, since a failed assertion leaves the test and would
    // leave the limit low for the tests after it.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().code, EMFILE);
    EXPECT_EQ(got.error().text, "cannot connect to 127.0.0.1:" + std::to_string(listening.port) +
                                    ": Too many open files");
}

class OpenLine : public test::KestrelTest {};

TEST_F(OpenLine, FailuresTellWhyAndLeaveNothingOpen) {
    LoopbackPort refusing(-1);
    const std::string dir = nodeDir.string();
    struct Case {
        LineWiring wiring;
        int code;
        std::string text;
    };
    // Each kind of wiring fails in its own way. The folder row reaches a path that exists but
    // cannot be opened for writing, so it gives EISDIR where the missing device gives ENOENT.
    const Case cases[] = {
        {wiring(LineKind::fd, 999), EBADF, "descriptor 999 is not open"},
        {wiring(LineKind::tty, -1, dir + "/ttyS9"), ENOENT,
         "cannot open " + dir + "/ttyS9: No such file or directory"},
        {wiring(LineKind::tty, -1, dir), EISDIR, "cannot open " + dir + ": Is a directory"},
        {wiring(LineKind::tcp, -1, "127.0.0.1", refusing.port), ECONNREFUSED,
         "cannot connect to 127.0.0.1:" + std::to_string(refusing.port) + ": Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t before = test::openDescriptorCount();
        auto got = lh::openLine(c.wiring, lh::LineSettings{});
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().code, c.code);
        EXPECT_EQ(got.error().text, c.text);
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
    // Having no line is a success with a null pointer, so a caller of openLine must check the
    // pointer as well as ok().
    for (LineKind none : {LineKind::none, LineKind::automatic}) {
        auto got = lh::openLine(wiring(none, -1), lh::LineSettings{});
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, nullptr);
    }
}

// COM1 can be opened and COM2 cannot. The failure is reported with COM2's error, but COM1 stays
// open and wired, and the owner's vector is what closes it.
TEST_F(OpenLine, LinesOpenedBeforeAFailingOneStayWithTheirOwner) {
    LoopbackPort listening(4);
    host::codec::Options options;
    options.com[0] = wiring(LineKind::tcp, -1, "127.0.0.1", listening.port);
    options.com[1] = wiring(LineKind::tty, -1, nodeDir.string() + "/ttyS9");
    std::size_t before = test::openDescriptorCount();
    std::vector<std::unique_ptr<host::Line>> owned;
    lh::SysStatus wired = lh::wireLines(host, options, wiring(LineKind::none, -1), owned);
    ASSERT_FALSE(wired.ok());
    EXPECT_EQ(wired.error().code, ENOENT);
    EXPECT_EQ(wired.error().text,
              "cannot open " + nodeDir.string() + "/ttyS9: No such file or directory");
    ASSERT_EQ(owned.size(), 1u);
    // The host holds a plain pointer to a line that the vector owns.
    EXPECT_EQ(host.lines[0], owned[0].get());
    EXPECT_EQ(test::openDescriptorCount(), before + 1) << "the COM1 socket, held by its line";
    // Cleared before the vector lets go of the line, or the host would be left pointing at a
    // destroyed object.
    host.lines[0] = nullptr;
    owned.clear();
    EXPECT_EQ(test::openDescriptorCount(), before) << "the line closes the socket it was opened on";
}

// With no descriptor left for the line's own description of the device, it
// works on the one opened for it, and keeps that open until its end.
TEST_F(OpenLine, TtyThatCannotBeOpenedAgainKeepsItsDescriptor) {
#ifdef KESTREL_SANITIZED
    // The sanitizers' check of a virtual call opens a pipe of its own: with
    // no descriptor left it takes every object for a broken one.
    GTEST_SKIP() << "needs a run with one descriptor left, which the sanitizers' checks take";
#endif
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    lh::Fd masterFd(master), slaveFd(slave);
    // Copied into a string at once, because ttyname returns a buffer that a later call may
    // overwrite.
    const std::string path = ::ttyname(slave);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    lh::Fd probe(::dup(0));
    ASSERT_TRUE(probe);
    const int lowestFree = probe.get();
    probe.reset();
    rlimit tight = saved;
    // If the lowest free number is 6, the limit becomes 7: the first open gets 6 and a second one
    // fails with EMFILE, which forces the fallback.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1; // room for one more descriptor
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto got = lh::openLine(wiring(LineKind::tty, -1, path), lh::LineSettings{});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(got.ok()) << got.error().text;
    std::unique_ptr<host::Line> line = std::move(got).value();
    ASSERT_NE(line, nullptr);
    // The first open could only get this number, so finding it in use shows that the line kept
    // that descriptor.
    EXPECT_NE(::fcntl(lowestFree, F_GETFD), -1) << "the device's descriptor is the line's";

    const std::string text = "still here";
    line->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    line->finish(1000);
    EXPECT_TRUE(line->carrier());
    std::string seen;
    char buf[64];
    pollfd p{master, POLLIN, 0};
    // The text may arrive in pieces, so reading goes on until all of it has come, or ends when a
    // poll finds nothing for a second.
    while (seen.size() < text.size() && ::poll(&p, 1, 1000) > 0) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(seen, text);
    line.reset();
    // Nothing has been opened since, so the number would still be in use only if the line had
    // failed to close it.
    EXPECT_EQ(::fcntl(lowestFree, F_GETFD), -1) << "closed with the line";
}

} // namespace
} // namespace kestrel
