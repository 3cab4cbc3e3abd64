#include "host/linux/lines.h"

#include "host/codec/charset.h"
#include "host/codec/telnet.h"
#include "host/linux/poller.h"
#include "host/linux/signals.h"
#include "host/linux/tty_modes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

using namespace codec;

namespace {

std::uint64_t nowUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec / 1000);
}

bool isSocket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A new open file description of the same file with O_NONBLOCK, so the
// descriptor the BBS handed over keeps its own flags. None when the file
// cannot be opened again (a socket, a device opened exclusively, no
// descriptor left).
Fd reopenNonBlocking(int fd, int accessMode) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return Fd(::open(path, accessMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    keepTtyMode(fd); // given back as it was found on every way out
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD; // carrier is read from DCD, not enforced by the kernel
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL); // closing must not hang up on the caller
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
}

speed_t speedFor(std::uint32_t bps) {
    switch (bps) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// Input is read ahead up to `lineBufferLimit` bytes, and not at all while
// that much output is owed: the kernel then holds the rest, and the sender is
// slowed by the transport, so a caller who sends requests and never reads
// their answers cannot make the line hold more. Reads are cut to the room
// left, telnet giving at most one byte of answer per byte received. A read
// lands in a buffer on the stack, at the bottom of the door's deepest chain
// of calls (its key wait): kept to 1 KiB, so that chain stays within fewer
// stack pages, each of which a node would hold for good.
constexpr std::size_t readChunk = 1024;
// Buffers start empty and grow as they fill; one that grew past this many
// bytes gives its memory back once a burst is over: the input once the door
// has taken it, the output once it has all gone and the door has been
// waiting for a key this long. Output that flows keeps its buffer, which
// would otherwise be grown afresh for every screen.
constexpr std::size_t keepCapacity = 8 * 1024;
constexpr std::uint64_t burstOverUs = 100'000;
// Output collected before the line tries to hand it over on its own.
constexpr std::size_t flushThreshold = 16 * 1024;
// A descriptor without O_NONBLOCK is written only after poll() says it has
// room, and never more than a pipe or tty guarantees then.
constexpr std::size_t guardedChunk = 256;
// Sent bytes at the front of the output buffer that make it worth moving the
// unsent rest to the front.
constexpr std::size_t compactAt = 4096;
// How often an empty line looks at its descriptor itself, between polls.
constexpr std::uint64_t selfReadIntervalUs = 250;
// Single bytes written between two full checks of carrier and flushing.
constexpr std::size_t fastWriteRun = 512;
// How often a serial device's modem lines are read.
constexpr std::uint64_t modemIntervalUs = 10'000;
// How often a waiting node wakes to read them: a dropped DCD raises no event.
constexpr std::uint64_t modemWatchMs = 1000;
// The output's first size, and the most it grows to by doubling: the PC's
// limit and what a write, a grant and the answers to one read add to it.
// Left to itself the string would double past the limit to twice its size.
constexpr std::size_t outputStart = 1024;
constexpr std::size_t outputMost = lineOutputLimit + compactAt + fastWriteRun + readChunk;

// Room for `need` bytes in `s`: doubled from `outputStart`, but never past
// `outputMost` unless `need` is.
void reserveFor(std::string& s, std::size_t need) {
    if (need <= s.capacity()) return;
    std::size_t size = std::max({need, outputStart, std::min(2 * s.capacity(), outputMost)});
    // A string given more than it has but less than twice it takes twice:
    // a new one takes what it is given.
    std::string grown;
    grown.reserve(size);
    grown.append(s);
    s.swap(grown);
}

// Empties a buffer, and gives back its memory when a burst had grown it.
void release(std::string& s) {
    if (s.capacity() > keepCapacity)
        std::string().swap(s);
    else
        s.clear();
}

class FdLine;

// Watches the output descriptor when it is not the input descriptor.
struct OutputWatch final : Pollable {
    FdLine* line = nullptr;
    int pollFd() const override;
    short pollEvents() const override { return POLLOUT; }
    void onReady(short revents) override;
};

class FdLine final : public Line, public Pollable {
public:
    // `given`: the descriptor opened for this line (inFd and outFd both),
    // kept to the line's end when the line works on it itself.
    FdLine(int inFd, int outFd, const LineSettings& settings, Fd given = Fd()) {
        const bool serialDevice = settings.serialDevice;
        socket_ = (inFd >= 0 && isSocket(inFd)) || (inFd < 0 && outFd >= 0 && isSocket(outFd));
        int probe = inFd >= 0 ? inFd : outFd;
        // A board's relay (loopback, a Unix socket, a pty) has done telnet
        // itself; a telnet client on the far end of a TCP socket has not. A
        // peer that opens with a telnet command shows it is one.
        telnetOn_ = settings.telnet == TelnetMode::on ||
                    (settings.telnet == TelnetMode::automatic && telnetPeer(probe));
        detectTelnet_ = settings.telnet == TelnetMode::automatic && !telnetOn_ && socket_;
        utf8_ = settings.charset == Charset::utf8;
        if (socket_) {
            in_ = inFd;
            out_ = outFd;
            nonBlocking_ = true; // MSG_DONTWAIT on every call
        } else {
            bool same = inFd == outFd;
            in_ = inFd;
            out_ = outFd;
            Fd r = inFd >= 0 ? reopenNonBlocking(inFd, same ? O_RDWR : O_RDONLY) : Fd();
            Fd w = !same && outFd >= 0 ? reopenNonBlocking(outFd, O_WRONLY) : Fd();
            if ((inFd < 0 || r) && (outFd < 0 || (same ? r.valid() : w.valid()))) {
                in_ = inFd >= 0 ? r.get() : -1;
                out_ = outFd >= 0 ? (same ? r.get() : w.get()) : -1;
                ownIn_ = std::move(r);
                ownOut_ = std::move(w);
                nonBlocking_ = true;
            } // else the descriptors as given, written only when poll() says they have room
        }
        if (given && (in_ == given.get() || out_ == given.get())) given_ = std::move(given);
        if (serialDevice && in_ >= 0 && ::isatty(in_)) {
            serial_ = true;
            makeRaw(in_);
            int bits = 0;
            // A pty has no modem lines: it counts as carrier while it is open.
            modemLines_ = ::ioctl(in_, TIOCMGET, &bits) == 0;
            dcd_ = !modemLines_ || (bits & TIOCM_CD) != 0;
        }
        watch_.line = this;
        addPollable(this);
        if (out_ >= 0 && out_ != in_) addPollable(&watch_);
        // Telnet on from the start: a telnet client connected straight to
        // the door, which opens the negotiation before the first text. Where
        // telnet comes on later the peer's own command showed that it (or a
        // board's relay) leads already, and the door only answers.
        if (telnetOn_ && out_ >= 0) {
            lastProgressUs_ = nowUs();
            codec_.lead(outBuf_);
            outEnd_ = outBuf_.size();
            flush();
        }
    }

    ~FdLine() override {
        removePollable(this);
        removePollable(&watch_);
    }

    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    // --- Line
    std::optional<std::uint8_t> readByte() override {
        if (inPos_ >= inBuf_.size()) {
            release(inBuf_);
            inPos_ = 0;
            if (in_ >= 0 && !eof_) {
                std::uint64_t t = nowUs();
                if (t - lastSelfRead_ >= selfReadIntervalUs) {
                    lastSelfRead_ = t;
                    readInput(false);
                    if (lastProgressUs_ + burstOverUs <= t) shrinkAfterBurst();
                }
            }
            if (inPos_ >= inBuf_.size()) return std::nullopt;
        }
        return static_cast<std::uint8_t>(inBuf_[inPos_++]);
    }

    void write(const std::uint8_t* bytes, std::size_t count) override {
        // The common case, one byte joining output that is already waiting,
        // takes one of the slots the last full write granted: no carrier
        // check, no flush due, the buffer already long enough.
        if (count == 1 && !hangUpSeen() && putByte(bytes[0])) return;
        append(bytes, count);
    }

    bool carrier() override {
        if (dead_) return false;
        // A stalled far end is looked for every 64th call, the modem lines
        // every 10 ms: cheap enough for a call per byte sent.
        if (!hangUpSeen() && (++carrierCalls_ & 63) != 0 && !modemLines_) return dcd_;
        return carrierChecks();
    }

    std::size_t pendingOutput() override { return outEnd_ + slotsUsed() - outPos_; }
    std::size_t pendingInput() override { return inBuf_.size() - inPos_; }

    void flush() override {
        settle(); // the buffer may move or shrink
        while (!dead_ && pendingOutput() > 0) {
            std::size_t n = pendingOutput();
            if (!nonBlocking_) {
                pollfd p{out_, POLLOUT, 0};
                if (::poll(&p, 1, 0) <= 0) break;
                if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    die();
                    break;
                }
                if (n > guardedChunk) n = guardedChunk;
            }
            const char* data = outBuf_.data() + outPos_;
            ssize_t w = socket_ ? ::send(out_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(out_, data, n);
            if (w > 0) {
                outPos_ += static_cast<std::size_t>(w);
                lastProgressUs_ = nowUs();
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            die(); // EPIPE, ECONNRESET, EIO: the caller is gone
            break;
        }
        if (outPos_ == outEnd_) {
            outBuf_.clear();
            outPos_ = outEnd_ = 0;
        } else if (outPos_ >= compactAt) {
            // The far end takes part of the output only when it is behind,
            // and then the program waits for it anyway: moving the unsent
            // rest keeps the buffer within the limit and a little more.
            outBuf_.erase(0, outPos_);
            outEnd_ -= outPos_;
            outPos_ = 0;
        }
    }

    void finish(std::uint32_t ms) override {
        std::uint64_t end = nowUs() + static_cast<std::uint64_t>(ms) * 1000;
        while (!dead_ && pendingOutput() > 0) {
            flush();
            std::uint64_t t = nowUs();
            if (pendingOutput() == 0 || dead_ || t >= end) break;
            pollfd p{out_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>((end - t) / 1000 + 1, 50)));
        }
    }

    void setRate(std::uint32_t bitsPerSecond) override {
        if (!serial_) return;
        speed_t s = speedFor(bitsPerSecond);
        termios t{};
        if (s == B0 || ::tcgetattr(in_, &t) != 0) return;
        ::cfsetispeed(&t, s);
        ::cfsetospeed(&t, s);
        ::tcsetattr(in_, TCSANOW, &t);
    }

    // --- Pollable (the input descriptor, and the output when it is the same)
    int pollFd() const override {
        if (dead_ && eof_) return -1;
        if (in_ >= 0 && !eof_) return in_;
        return (in_ < 0 && out_ >= 0 && pendingOutput() > 0) ? out_ : -1;
    }
    short pollEvents() const override {
        short e = 0;
        if (in_ >= 0 && !eof_ && readRoom() > 0) e |= POLLIN;
        if (!dead_ && pendingOutput() > 0 && (out_ == in_ || in_ < 0)) e |= POLLOUT;
        return e;
    }
    bool hasBufferedInput() const override { return inPos_ < inBuf_.size(); }
    // A far end that takes no output is given up once the stall limit has
    // passed; a serial device's carrier is looked at now and then.
    std::optional<std::uint64_t> wakeAtMs() const override {
        if (dead_) return std::nullopt;
        std::optional<std::uint64_t> at;
        if (pendingOutput() > 0) at = lastProgressUs_ / 1000 + stallLimitMs + 1;
        if (modemLines_) {
            std::uint64_t modem = lastModemUs_ / 1000 + modemWatchMs;
            if (!at || modem < *at) at = modem;
        }
        return at;
    }
    void onReady(short revents) override {
        if ((revents & POLLOUT) != 0) flush();
        if ((revents & POLLIN) != 0)
            readInput(true);
        else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Nothing left to read and the far end has gone.
            eof_ = true;
            die();
        }
    }

    std::size_t pendingOutput() const { return outEnd_ + slotsUsed() - outPos_; }
    void outputReady(short revents) {
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            die();
        else
            flush();
    }
    int outFd() const { return (!dead_ && pendingOutput() > 0) ? out_ : -1; }

private:
    // write() beyond the common case: a first byte, a flush, telnet, a block,
    // and every `fastWriteRun`th byte, which looks at the carrier again.
    [[gnu::noinline]] void append(const std::uint8_t* bytes, std::size_t count) {
        settle();
        if (!carrier() || out_ < 0) return;
        if (pendingOutput() == 0) {
            lastProgressUs_ = nowUs();
            if (outPos_ > 0) {
                outBuf_.clear();
                outPos_ = outEnd_ = 0;
            }
        }
        if (utf8_) {
            converted_.clear();
            charset::encode(encoder_, bytes, count, converted_);
            bytes = reinterpret_cast<const std::uint8_t*>(converted_.data());
            count = converted_.size();
        }
        appendEncoded(bytes, count);
        outEnd_ = outBuf_.size();
        // Try the descriptor once per quarter of the threshold, not per byte,
        // while it is not taking anything.
        if (pendingOutput() >= nextFlushAt_) {
            flush();
            nextFlushAt_ = pendingOutput() + flushThreshold / 4;
            if (nextFlushAt_ < flushThreshold) nextFlushAt_ = flushThreshold;
        }
        // Grant the next bytes slots: as many as fit before the next flush is
        // due and below the PC's limit, at most a run; none on telnet (each
        // byte may need doubling) or on a line whose modem lines are read.
        std::size_t pending = pendingOutput();
        if (!telnetOn_ && !utf8_ && !modemLines_ && !dead_ && pending > 0 &&
            pending + 1 < nextFlushAt_ && pending + 1 < lineOutputLimit) {
            std::size_t room =
                std::min({nextFlushAt_ - pending - 1, fastWriteRun, lineOutputLimit - 1 - pending});
            reserveFor(outBuf_, outEnd_ + room);
            outBuf_.resize(outEnd_ + room);
            granted_ = room;
            slotAt = reinterpret_cast<std::uint8_t*>(outBuf_.data()) + outEnd_;
            slotEnd = slotAt + room;
        }
    }

    void appendEncoded(const std::uint8_t* bytes, std::size_t count) {
        reserveFor(outBuf_, outBuf_.size() + (telnetOn_ ? 2 * count : count));
        if (telnetOn_)
            TelnetCodec::encode(bytes, count, outBuf_);
        else if (count == 1) // the serial port's and the FOSSIL driver's one byte at a time
            outBuf_.push_back(static_cast<char>(bytes[0]));
        else
            outBuf_.append(reinterpret_cast<const char*>(bytes), count);
    }

    // The door waits for a key and its output has gone: what a burst grew is
    // given back.
    void shrinkAfterBurst() {
        bool released = false;
        if (granted_ == 0 && outPos_ == outEnd_ && outBuf_.capacity() > keepCapacity) {
            release(outBuf_);
            outPos_ = outEnd_ = 0;
            released = true;
        }
        if (converted_.capacity() > keepCapacity) {
            release(converted_);
            released = true;
        }
        // The freed pages go back to the system, not only to the heap, so
        // that an idle node costs its resting size.
        if (released) ::malloc_trim(0);
    }

    // Bytes the next read may take: none while the output owed or the input
    // read ahead is at the limit.
    std::size_t readRoom() const {
        std::size_t owed = pendingOutput();
        std::size_t ahead = inBuf_.size() - inPos_;
        if (owed >= lineBufferLimit || ahead >= lineBufferLimit) return 0;
        return std::min({readChunk, lineBufferLimit - owed, lineBufferLimit - ahead});
    }

    // The slow part of carrier(): signals, a stalled far end, the modem lines.
    [[gnu::noinline]] bool carrierChecks() {
        if (hangUpSeen()) {
            die();
            return false;
        }
        if ((carrierCalls_ & 63) == 0) {
            if (pendingOutput() > 0 && nowUs() - lastProgressUs_ > stallLimitMs * 1000) {
                die();
                return false;
            }
        }
        if (modemLines_) {
            std::uint64_t t = nowUs();
            if (t - lastModemUs_ >= modemIntervalUs) {
                lastModemUs_ = t;
                int bits = 0;
                if (::ioctl(in_, TIOCMGET, &bits) == 0) dcd_ = (bits & TIOCM_CD) != 0;
            }
        }
        return dcd_;
    }

    void die() {
        granted_ = 0;
        slotAt = slotEnd = nullptr;
        dead_ = true;
        dcd_ = false;
        release(outBuf_);
        outPos_ = outEnd_ = 0;
    }

    // The granted slots filled so far.
    std::size_t slotsUsed() const { return granted_ - static_cast<std::size_t>(slotEnd - slotAt); }

    // Takes the filled slots into the output and gives back the rest: outBuf_
    // then ends at outEnd_ again, for the operations that grow or move it.
    void settle() {
        if (granted_ == 0) return;
        outEnd_ += slotsUsed();
        outBuf_.resize(outEnd_);
        granted_ = 0;
        slotAt = slotEnd = nullptr;
    }

    // Takes in what the descriptor has. `ready`: poll() said it is readable.
    void readInput(bool ready) {
        std::size_t room = readRoom();
        if (room == 0) return;
        if (!nonBlocking_ && !ready) {
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return;
            if ((p.revents & POLLIN) == 0) {
                if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                    eof_ = true;
                    die();
                }
                return;
            }
        }
        std::uint8_t buf[readChunk];
        ssize_t n = socket_ ? ::recv(in_, buf, room, MSG_DONTWAIT) : ::read(in_, buf, room);
        if (n > 0) {
            if (inPos_ > 0 && inPos_ == inBuf_.size()) {
                release(inBuf_);
                inPos_ = 0;
            } else if (inPos_ >= compactAt) {
                // A door that takes keys as fast as they come never empties
                // the buffer: the bytes it took go, so that only those read
                // ahead are held.
                inBuf_.erase(0, inPos_);
                inPos_ = 0;
            }
            std::size_t plain = static_cast<std::size_t>(n);
            if (detectTelnet_) plain = untilTelnetCommand(buf, plain);
            if (plain > 0) take(buf, plain);
            if (plain < static_cast<std::size_t>(n)) {
                // The peer speaks telnet: from its first command on.
                detectTelnet_ = false;
                telnetOn_ = true;
                settle(); // no more granted slots: each byte may need doubling now
                take(buf + plain, static_cast<std::size_t>(n) - plain);
            }
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // End of file, EIO (a pty whose other side closed), ECONNRESET, ...
        eof_ = true;
        die();
    }

    // The bytes before the first telnet command (IAC and a negotiation or
    // sub-negotiation byte); all of them when there is none.
    static std::size_t untilTelnetCommand(const std::uint8_t* buf, std::size_t n) {
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (buf[i] == 0xFF && buf[i + 1] >= 0xFA && buf[i + 1] <= 0xFE) return i;
        return n;
    }

    // Received bytes into the input: telnet taken off, then the charset.
    void take(const std::uint8_t* buf, std::size_t n) {
        if (!telnetOn_) {
            takeData(buf, n);
            return;
        }
        release(reply_);
        release(decoded_);
        codec_.decode(buf, n, decoded_, reply_);
        if (!reply_.empty() && !dead_ && out_ >= 0) {
            if (pendingOutput() == 0) lastProgressUs_ = nowUs();
            settle();
            reserveFor(outBuf_, outBuf_.size() + reply_.size());
            outBuf_ += reply_; // answers are protocol, not data: no doubling
            outEnd_ = outBuf_.size();
            flush();
        }
        takeData(reinterpret_cast<const std::uint8_t*>(decoded_.data()), decoded_.size());
    }

    void takeData(const std::uint8_t* data, std::size_t n) {
        if (utf8_)
            charset::decode(decoder_, data, n, inBuf_);
        else
            inBuf_.append(reinterpret_cast<const char*>(data), n);
    }

    int in_ = -1, out_ = -1;
    // The descriptions the line opened itself, and the descriptor opened for
    // it when it works on that one: closed with the line.
    Fd ownIn_, ownOut_, given_;
    bool socket_ = false;
    bool nonBlocking_ = false;
    bool telnetOn_ = false;
    bool detectTelnet_ = false; // off for now; on at the peer's first telnet command
    bool utf8_ = false;
    charset::Encoder encoder_;
    charset::Decoder decoder_;
    std::string converted_, decoded_;
    bool serial_ = false;
    bool modemLines_ = false;
    bool dcd_ = true;
    bool dead_ = false;
    bool eof_ = false;
    std::string inBuf_;
    std::size_t inPos_ = 0;
    std::string outBuf_;
    std::size_t outPos_ = 0;
    // The end of the output before the granted slots; outBuf_ is longer by them.
    std::size_t outEnd_ = 0;
    std::string reply_;
    TelnetCodec codec_;
    std::uint64_t lastSelfRead_ = 0;
    std::uint64_t lastProgressUs_ = 0;
    std::uint64_t lastModemUs_ = 0;
    unsigned carrierCalls_ = 0;
    std::size_t nextFlushAt_ = flushThreshold;
    std::size_t granted_ = 0; // slots granted at outEnd_ by the last full write
    OutputWatch watch_;
};

int OutputWatch::pollFd() const {
    return line->outFd();
}
void OutputWatch::onReady(short revents) {
    line->outputReady(revents);
}

} // namespace

bool isTcpSocket(int fd) {
    if (fd < 0 || !isSocket(fd)) return false;
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) return false;
    return addr.ss_family == AF_INET || addr.ss_family == AF_INET6;
}

bool loopbackPeer(int fd) {
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) return false;
    if (peer.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
        return (ntohl(a->sin_addr.s_addr) >> 24) == 127; // 127.0.0.0/8
    }
    if (peer.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&a->sin6_addr) && a->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

bool telnetPeer(int fd) {
    return isTcpSocket(fd) && !loopbackPeer(fd);
}

std::unique_ptr<Line> lineOnDescriptors(int inFd, int outFd, const LineSettings& settings) {
    return std::make_unique<FdLine>(inFd, outFd, settings);
}

SysResult<Fd> connectTcp(const std::string& host, int port, std::uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string what = "cannot connect to " + host + ":" + std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        int code = rc == EAI_SYSTEM ? errno : 0;
        return SysError::because(what + ": " + ::gai_strerror(rc), code);
    }
    std::uint64_t end = nowUs() + static_cast<std::uint64_t>(timeoutMs) * 1000;
    // The last address's failure is the one told.
    SysError why = SysError::because(what + ": no address");
    Fd fd;
    for (addrinfo* a = found; a != nullptr && !fd; a = a->ai_next) {
        Fd s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!s) {
            // Out of descriptors or sockets: told as such, not as no address.
            why = SysError::of(what, errno);
            continue;
        }
        int r = ::connect(s.get(), a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            std::uint64_t t = nowUs();
            int waitMs = t < end ? static_cast<int>((end - t) / 1000) + 1 : 0;
            pollfd p{s.get(), POLLOUT, 0};
            while ((r = ::poll(&p, 1, waitMs)) < 0 && errno == EINTR) {}
            if (r == 0) {
                errno = ETIMEDOUT;
                r = -1;
            } else if (r > 0) {
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
                errno = soError;
                r = soError == 0 ? 0 : -1;
            }
        }
        if (r == 0)
            fd = std::move(s);
        else
            why = SysError::of(what, errno);
    }
    ::freeaddrinfo(found);
    if (!fd) return why;
    return fd;
}

SysResult<std::unique_ptr<Line>> openLine(const LineWiring& wiring, const LineSettings& base) {
    LineSettings settings = base;
    switch (wiring.kind) {
    case LineKind::none:
    case LineKind::automatic: return std::unique_ptr<Line>(); // the launch rule settles auto first
    case LineKind::stdio:
        // A board's pty: raw for the run, given back as it was.
        settings.serialDevice = ::isatty(0) != 0;
        return lineOnDescriptors(0, 1, settings);
    case LineKind::fd:
        if (::fcntl(wiring.fd, F_GETFD) < 0) {
            int code = errno;
            return SysError::because("descriptor " + std::to_string(wiring.fd) + " is not open",
                                     code);
        }
        settings.serialDevice = true;
        return lineOnDescriptors(wiring.fd, wiring.fd, settings);
    case LineKind::tty: {
        Fd fd(::open(wiring.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            int code = errno; // before the text is put together
            return SysError::of("cannot open " + wiring.path, code);
        }
        settings.serialDevice = true;
        // The line opens its own description of the device, and keeps this
        // one only when it cannot.
        int raw = fd.get();
        return std::unique_ptr<Line>(std::make_unique<FdLine>(raw, raw, settings, std::move(fd)));
    }
    case LineKind::tcp: {
        SysResult<Fd> socket = connectTcp(wiring.path, wiring.port, tcpConnectMs);
        if (!socket) return socket.error();
        // A board's own port: it has done telnet already, unless forced.
        if (settings.telnet == TelnetMode::automatic) settings.telnet = TelnetMode::off;
        settings.serialDevice = false;
        int raw = socket->get();
        // The line keeps the socket to the end.
        return std::unique_ptr<Line>(
            std::make_unique<FdLine>(raw, raw, settings, std::move(socket).value()));
    }
    }
    return std::unique_ptr<Line>();
}

SysStatus wireLines(Host& host, const Options& options, const LineWiring& settled,
                    std::vector<std::unique_ptr<Line>>& owned) {
    LineSettings settings;
    settings.telnet = options.telnet;
    settings.charset = options.charset;
    std::vector<LineWiring> wirings;
    std::vector<Line*> made;
    for (int i = 0; i < 4; ++i) {
        const auto& own = options.com.at(static_cast<std::size_t>(i));
        LineWiring wiring = own && own->kind != LineKind::automatic ? *own : settled;
        Line* line = nullptr;
        bool found = false;
        for (std::size_t k = 0; k < wirings.size(); ++k) {
            if (wirings[k] == wiring) {
                line = made[k];
                found = true;
            }
        }
        if (!found) {
            SysResult<std::unique_ptr<Line>> opened = openLine(wiring, settings);
            if (!opened) return opened.error();
            line = opened->get();
            if (line != nullptr) owned.push_back(std::move(opened).value());
            wirings.push_back(wiring);
            made.push_back(line);
        }
        host.lines[static_cast<std::size_t>(i)] = line;
    }
    return {};
}

} // namespace kestrel::host::linuxhost
