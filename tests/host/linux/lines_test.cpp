// Caller lines on real descriptors, driven through the door's port layer
// with the FOSSIL and the UART path.
#include "comm/port.h"
#include "host/linux/lines.h"
#include "host/linux/poller.h"
#include "host/linux/signals.h"
#include "pc/cpu.h"
#include "support/fixture.h"

#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ASAN 1
#endif
#endif
#ifdef KESTREL_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace kestrel {
namespace {

using host::codec::TelnetMode;
namespace lh = host::linuxhost;

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    for (int i = 0; i < 50; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, i == 0 ? 200 : 20) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

// Bytes the program has allocated from the heap now.
std::size_t heapInUse() {
#ifdef KESTREL_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Writes what the descriptor takes now; the count written.
std::size_t writeSome(int fd, const std::string& s, std::size_t from) {
    std::size_t done = 0;
    while (from + done < s.size()) {
        ssize_t n = ::send(fd, s.data() + from + done, s.size() - from - done, MSG_DONTWAIT);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void writeAll(int fd, const std::string& s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

class LinesTest : public test::KestrelTest {
protected:
    void TearDown() override {
        comm::closePort();
        host.lines[0] = nullptr;
        line.reset();
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        KestrelTest::TearDown();
    }
    void wire(std::unique_ptr<host::Line> l, bool fossil) {
        line = std::move(l);
        host.lines[0] = line.get();
        if (fossil)
            comm::useFossilDriver();
        else
            comm::useInternalDriver();
        comm::openPort(1);
        ASSERT_TRUE(comm::port.portOpened);
        comm::setBaudRate(19200);
    }
    // Polls the way the door's wait does until `count` bytes came or the
    // carrier went; lets the host's poll() take input in between.
    std::string receive(std::size_t count) {
        std::string got;
        for (int i = 0; i < 200'000 && got.size() < count; ++i) {
            if (i % 32 == 0) lh::pollInputs(1);
            pc::idle();
            while (comm::inputWaiting() && got.size() < count) {
                std::uint8_t b = 0;
                comm::receiveByte(b);
                got += static_cast<char>(b);
            }
        }
        return got;
    }
    bool carrierGoes() {
        for (int i = 0; i < 400; ++i) {
            lh::pollInputs(5);
            pc::idle();
            if (!comm::carrierDetected()) return true;
        }
        return false;
    }
    void send(const std::string& s) {
        for (char c : s)
            comm::sendByte(static_cast<std::uint8_t>(c));
        if (comm::port.driverKind == 1) comm::drainOutput();
        line->finish(2000);
    }

    std::unique_ptr<host::Line> line;
    std::vector<int> fds;
};

TEST_F(LinesTest, SocketpairBothWaysThenHangUp) {
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fds = {sv[0], sv[1]};
        wire(lh::lineOnDescriptors(
                 sv[0], sv[0],
                 lh::LineSettings{TelnetMode::automatic, host::codec::Charset::cp437, false}),
             fossil);
        EXPECT_TRUE(comm::carrierDetected());
        std::string big(5000, 'p');
        big += "end";
        writeAll(sv[1], big);
        EXPECT_EQ(receive(big.size()), big);
        send("hello \xFF");
        EXPECT_EQ(readAll(sv[1]), "hello \xFF"); // no telnet on a local socket
        ::close(sv[1]);
        fds = {sv[0]};
        EXPECT_TRUE(carrierGoes());
        send("into the void"); // EPIPE: dropped, not fatal
        EXPECT_EQ(line->pendingOutput(), 0u);
        comm::closePort();
        host.lines[0] = nullptr;
        line.reset();
        ::close(sv[0]);
        fds.clear();
    }
}

TEST_F(LinesTest, HangUpSeenWhileSlotsAreGranted) {
    // After bytes that went into granted slots the modem status may come from
    // the grant, but the next device tick asks the line again: a caller who
    // hangs up with slots still granted is seen gone on both paths.
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fds = {sv[0], sv[1]};
        wire(lh::lineOnDescriptors(
                 sv[0], sv[0],
                 lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false}),
             fossil);
        for (int i = 0; i < 100; ++i)
            comm::sendByte(static_cast<std::uint8_t>('g'));
        EXPECT_TRUE(comm::carrierDetected());
        std::uint8_t probe = 'h';
        ASSERT_TRUE(line->putByte(probe)); // slots are still granted
        ::close(sv[1]);
        fds = {sv[0]};
        EXPECT_TRUE(carrierGoes());
        comm::closePort();
        host.lines[0] = nullptr;
        line.reset();
        ::close(sv[0]);
        fds.clear();
    }
}

TEST_F(LinesTest, WriteToAPeerThatClosedIsDropped) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0]};
    ::close(sv[1]);
    wire(lh::lineOnDescriptors(
             sv[0], sv[0], lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false}),
         true);
    for (int i = 0; i < 20000; ++i)
        comm::sendByte('x');
    line->finish(100);
    EXPECT_FALSE(comm::carrierDetected());
    EXPECT_EQ(line->pendingOutput(), 0u);
}

TEST_F(LinesTest, GrantedSlotsStayBelowTheLimitAndKeepTheOrder) {
    // A caller that reads nothing at first, with small socket buffers: the
    // line's unsent bytes grow to the limit. A byte taken into a granted slot
    // must leave fewer than lineOutputLimit unsent; everything arrives in order.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    int small = 4096;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    line = lh::lineOnDescriptors(
        sv[0], sv[0], lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false});
    std::string sent, got;
    char buf[4096];
    std::size_t granted = 0;
    while (line->pendingOutput() < host::lineOutputLimit &&
           sent.size() < 4 * host::lineOutputLimit) {
        // Now and then the caller takes an odd amount, so that the line's
        // hand-over points fall anywhere, not on round numbers.
        if (sent.size() % 9973 == 9972) {
            ssize_t n = ::recv(sv[1], buf, 777, MSG_DONTWAIT);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        auto b = static_cast<std::uint8_t>(sent.size() * 7 + sent.size() / 251);
        if (line->putByte(b)) {
            ++granted;
            ASSERT_LT(line->pendingOutput(), host::lineOutputLimit) << sent.size();
        } else {
            line->write(&b, 1);
        }
        sent += static_cast<char>(b);
    }
    EXPECT_GT(granted, sent.size() / 2); // most bytes take the slots
    EXPECT_GE(line->pendingOutput(), host::lineOutputLimit - 64);
    std::uint8_t b = 'z';
    EXPECT_FALSE(line->putByte(b)); // no slot at the limit
    for (int i = 0; i < 10'000 && got.size() < sent.size(); ++i) {
        line->flush();
        ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(line->pendingOutput(), 0u);
}

TEST_F(LinesTest, FossilSendStatusMatchesTheStatusCall) {
    // The status a send returns from a granted slot is the one function 03h
    // reports right after it, with and without a received byte taken in.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    wire(lh::lineOnDescriptors(
             sv[0], sv[0], lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false}),
         true);
    auto fossil = [](std::uint8_t function, std::uint8_t al = 0) {
        pc::Registers r;
        r.setAh(function);
        r.setAl(al);
        r.dx = 0;
        pc::intr(0x14, r);
        return r.ax;
    };
    for (bool lookahead : {false, true}) {
        SCOPED_TRACE(lookahead ? "a byte taken in" : "nothing received");
        if (lookahead) {
            writeAll(sv[1], "k");
            for (int i = 0; i < 200 && fossil(0x0C) == 0xFFFF; ++i)
                lh::pollInputs(5);
            ASSERT_EQ(fossil(0x0C), 'k');
        }
        for (int i = 0; i < 300; ++i) {
            std::uint16_t afterSend = fossil(0x01, static_cast<std::uint8_t>('a' + i % 26));
            ASSERT_EQ(afterSend, fossil(0x03)) << i;
        }
        EXPECT_EQ(fossil(0x03) >> 8 & 0x01, lookahead ? 1 : 0);
    }
    line->finish(2000);
    EXPECT_EQ(readAll(sv[1]).size(), 600u);
}

TEST_F(LinesTest, TelnetFoundMidStreamEndsTheGrantedSlots) {
    // Bytes already in granted slots go out as they are; once the peer speaks
    // telnet the next bytes are encoded, and no unused slot is ever sent.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    line = lh::lineOnDescriptors(sv[0], sv[0], lh::LineSettings{});
    const std::uint8_t a = 'a', ff = 0xFF;
    line->write(&a, 1);
    for (std::uint8_t c : {std::uint8_t{'b'}, std::uint8_t{'c'}, std::uint8_t{'d'}})
        ASSERT_TRUE(line->putByte(c)); // granted by the write before
    writeAll(sv[1], "\xFF\xFB\x01");   // IAC WILL ECHO: a telnet client
    for (int i = 0; i < 100 && line->readByte(); ++i) {}
    ::usleep(2000);
    (void)line->readByte(); // the line reads its descriptor itself now and then
    lh::pollInputs(5);
    line->write(&ff, 1);
    EXPECT_FALSE(line->putByte('e')); // each byte may need doubling now
    line->finish(2000);
    std::string got = readAll(sv[1]);
    EXPECT_TRUE(got.starts_with("abcd")) << got;
    EXPECT_TRUE(got.ends_with("\xFF\xFF")) << got; // IAC doubled
    EXPECT_EQ(got.find('\0'), std::string::npos) << "an unused slot was sent";
}

TEST_F(LinesTest, TelnetForcedOnASocketpair) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    wire(lh::lineOnDescriptors(
             sv[0], sv[0], lh::LineSettings{TelnetMode::on, host::codec::Charset::cp437, false}),
         true);
    // On from the start: the door opens the negotiation (WILL ECHO, WILL
    // SGA, DO SGA) before anything else.
    EXPECT_EQ(readAll(sv[1]), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03");
    // Byte 255 both ways, and an option request split across two writes.
    writeAll(sv[1], std::string("a\xFF\xFF", 3));
    EXPECT_EQ(receive(2), "a\xFF");
    writeAll(sv[1], std::string("\xFF", 1));
    lh::pollInputs(20);
    EXPECT_FALSE(comm::inputWaiting()); // half a command is no data
    writeAll(sv[1], std::string("\xFD\x01"
                                "b\r\n",
                                5));
    EXPECT_EQ(receive(2), "b\r");
    // DO ECHO answers the door's offer: no answer to an answer. DONT ECHO
    // then turns it off (WONT ECHO), and a new DO ECHO is a request again.
    EXPECT_EQ(readAll(sv[1]), "");
    writeAll(sv[1], "\xFF\xFE\x01\xFF\xFD\x01\xFF\xFD\x01"
                    "c");
    EXPECT_EQ(receive(1), "c");
    EXPECT_EQ(readAll(sv[1]), "\xFF\xFC\x01\xFF\xFB\x01");
    send("\xFF");
    EXPECT_EQ(readAll(sv[1]), "\xFF\xFF");
}

// A loopback TCP connection: client end and server end.
struct TcpPair {
    int listener = -1, client = -1, server = -1;
};
TcpPair loopbackPair() {
    TcpPair t;
    t.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(t.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(t.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::listen(t.listener, 1) != 0)
        return t;
    t.client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(t.client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return t;
    t.server = ::accept(t.listener, nullptr, nullptr);
    return t;
}

TEST_F(LinesTest, TelnetByDefaultOnlyWhereATelnetClientIs) {
    // A board's relay (loopback TCP, a Unix socket) has done telnet itself:
    // byte 255 passes as it is, until the peer opens with a telnet command.
    struct Case {
        const char* name;
        bool tcp;
        const char* peerFirst; // what the peer sends before the door's byte 255
        std::size_t keys;      // bytes the door takes from it
        const char* expected;  // what the peer then receives
    } cases[] = {
        {"loopback TCP, plain keys", true, "k", 1, "\xFF"},
        {"Unix socket, plain keys", false, "k", 1, "\xFF"},
        {"loopback TCP, a telnet client", true, "\xFF\xFD\x03k", 1, "\xFF\xFF"},
        {"Unix socket, a telnet client", false, "\xFF\xFB\x18k", 1, "\xFF\xFF"},
        {"loopback TCP, IAC IAC is data", true, "\xFF\xFFk", 3, "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int door = -1, peer = -1;
        if (c.tcp) {
            TcpPair t = loopbackPair();
            ASSERT_GE(t.server, 0);
            fds = {t.listener, t.client, t.server};
            EXPECT_TRUE(lh::isTcpSocket(t.server));
            EXPECT_TRUE(lh::loopbackPeer(t.server));
            EXPECT_FALSE(lh::telnetPeer(t.server));
            door = t.server;
            peer = t.client;
        } else {
            int sv[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            EXPECT_FALSE(lh::isTcpSocket(sv[0]));
            fds = {sv[0], sv[1]};
            door = sv[0];
            peer = sv[1];
        }
        wire(lh::lineOnDescriptors(door, door, lh::LineSettings{}), false);
        writeAll(peer, c.peerFirst);
        std::string got = receive(c.keys);
        ASSERT_EQ(got.size(), c.keys);
        EXPECT_EQ(got.back(), 'k');
        readAll(peer); // the door's answers to the negotiation, if any
        send("\xFF");
        EXPECT_EQ(readAll(peer), c.expected);
        comm::closePort();
        host.lines[0] = nullptr;
        line.reset();
        for (int fd : fds)
            ::close(fd);
        fds.clear();
    }
}

TEST_F(LinesTest, Utf8CallerBothWays) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    wire(lh::lineOnDescriptors(sv[0], sv[0],
                               lh::LineSettings{TelnetMode::on, host::codec::Charset::utf8, false}),
         true);
    // The banner's glyphs and a colour sequence: glyphs converted, the
    // sequence and the control codes as they are.
    send("\xFE \xC9\xCD\xBB\x1b[1;33m\x01\r\n");
    EXPECT_EQ(readAll(sv[1]),
              "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03" // the door's telnet offers
              "\xE2\x96\xA0 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1b[1;33m\x01\r\n");
    // A key cut between two reads, one with no CP437 code, and telnet
    // outside the conversion.
    writeAll(sv[1], "\xC3");
    lh::pollInputs(20);
    writeAll(sv[1], "\xA9\xE2\x82\xAC\xFF\xFD\x01z");
    EXPECT_EQ(receive(2), "\x82z"); // é, then z; the euro sign has no code
}

TEST_F(LinesTest, PtyAsSerialDeviceCarrierWhileOpen) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds = {master, slave};
    wire(lh::lineOnDescriptors(
             slave, slave,
             lh::LineSettings{TelnetMode::automatic, host::codec::Charset::cp437, true}),
         false);
    EXPECT_TRUE(comm::carrierDetected());
    // Raw mode: CR and control bytes pass unchanged, no echo.
    writeAll(master, std::string("ab\r\x03\x1A", 5));
    EXPECT_EQ(receive(5), std::string("ab\r\x03\x1A", 5));
    send("out\n");
    EXPECT_EQ(readAll(master), "out\n");
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & HUPCL);
    EXPECT_FALSE(t.c_lflag & ECHO);
    ::close(master);
    fds = {slave};
    EXPECT_TRUE(carrierGoes()); // EIO or POLLHUP once the other side has gone
}

TEST_F(LinesTest, BuffersGrowFromEmptyAndShrinkAfterABurst) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    int small = 4096;
    ASSERT_EQ(::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    constexpr std::size_t slack = 16 * 1024; // the poller's and the test's own
    const std::string block(1024, 'o'), keys(48 * 1024, 'k');
    const std::size_t empty = heapInUse();
    line = lh::lineOnDescriptors(
        sv[0], sv[0], lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false});
    EXPECT_LT(heapInUse() - empty, slack) << "a new line holds no buffer";
    // A burst the far end does not take yet: the output buffer grows.
    for (int i = 0; i < 48; ++i)
        line->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    EXPECT_GT(line->pendingOutput(), 32u * 1024);
    EXPECT_GT(heapInUse() - empty, 32u * 1024);
    std::size_t got = 0;
    for (int i = 0; i < 10'000 && got < 48u * 1024; ++i) {
        line->flush();
        char buf[8192];
        ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, 48u * 1024) << "all of it once the far end reads";
    EXPECT_EQ(line->pendingOutput(), 0u);
    // The door waits for a key a while: the burst is over.
    for (int i = 0; i < 30; ++i) {
        ::usleep(10'000);
        EXPECT_FALSE(line->readByte());
    }
    EXPECT_LT(heapInUse() - empty, slack) << "the burst's output buffer given back";
    // A burst of input read ahead, then taken by the door.
    writeAll(sv[1], keys);
    for (int i = 0; i < 100 && line->pendingInput() < keys.size(); ++i)
        lh::pollInputs(5);
    EXPECT_EQ(line->pendingInput(), keys.size());
    EXPECT_GT(heapInUse() - empty, 32u * 1024);
    std::size_t taken = 0;
    while (line->readByte())
        ++taken;
    EXPECT_EQ(taken, keys.size());
    EXPECT_LT(heapInUse() - empty, slack) << "the burst's input buffer given back";
}

TEST_F(LinesTest, AtItsLimitTheLineStopsReading) {
    // Telnet requests from a far end that never reads their answers: the
    // answers owed stop at the limit, the rest of the requests wait in the
    // kernel, and all are answered once the far end reads.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    int small = 4096;
    ASSERT_EQ(::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    line = lh::lineOnDescriptors(
        sv[0], sv[0], lh::LineSettings{TelnetMode::on, host::codec::Charset::cp437, false});
    std::string requests;
    for (int i = 0; i < 200'000; ++i)
        requests += "\xFF\xFD\x63";
    std::size_t sent = 0, answered = 0;
    std::string answers;
    for (int round = 0; round < 200; ++round) {
        sent += writeSome(sv[1], requests, sent);
        lh::pollInputs(1);
        (void)line->readByte();
        // A request cut between two reads is answered after the second,
        // whose room was counted without it: two bytes more at most.
        EXPECT_LE(line->pendingOutput(), host::lineBufferLimit + 2);
    }
    EXPECT_GE(line->pendingOutput(), host::lineBufferLimit - 3);
    int unread = 0;
    ASSERT_EQ(::ioctl(sv[0], FIONREAD, &unread), 0);
    EXPECT_GT(unread, 0) << "the line kept reading";
    EXPECT_LT(sent, requests.size());
    // The far end reads: the line goes on, and every request gets its answer.
    for (int round = 0; round < 20'000 && answered < requests.size() / 3; ++round) {
        sent += writeSome(sv[1], requests, sent);
        lh::pollInputs(1);
        (void)line->readByte();
        char buf[65536];
        ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            answers.append(buf, static_cast<std::size_t>(n));
            answered = answers.size() / 3;
        }
    }
    EXPECT_EQ(answers.size(), requests.size() + 9); // the offers first, then one WONT each
    EXPECT_EQ(answers.substr(9, 3), "\xFF\xFC\x63");

    // Keys the door does not take: read ahead up to the limit, no further.
    comm::closePort();
    line.reset();
    ::close(sv[0]);
    ::close(sv[1]);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    line = lh::lineOnDescriptors(
        sv[0], sv[0], lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false});
    std::string keys(256 * 1024, 'k');
    std::size_t keysSent = 0;
    for (int round = 0; round < 200; ++round) {
        keysSent += writeSome(sv[1], keys, keysSent);
        lh::pollInputs(1);
    }
    EXPECT_EQ(line->pendingInput(), host::lineBufferLimit);
    EXPECT_LT(keysSent, keys.size());
}

TEST_F(LinesTest, SighupDropsTheCarrier) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) ::_exit(3);
        lh::installSignalHandlers(nullptr);
        auto l = lh::lineOnDescriptors(
            sv[0], sv[0], lh::LineSettings{TelnetMode::off, host::codec::Charset::cp437, false});
        if (!l->carrier()) ::_exit(4);
        ::raise(SIGHUP);
        lh::pollInputs(0);
        ::_exit(l->carrier() ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace kestrel
