#include "host/linux/terminal.h"

#include "host/codec/glyphs.h"
#include "host/codec/keydecode.h"
#include "host/keycodes.h"
#include "host/linux/poller.h"
#include "host/linux/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrel::host::linuxhost {

using namespace codec;

namespace {

constexpr int columns = 80;
constexpr int maxRows = 50;
constexpr std::uint64_t escapeWaitMs = 25; // a lone ESC is the Escape key after this
constexpr std::uint64_t redrawGapMs = 20;  // at most 50 redraws a second
constexpr std::uint64_t foregroundCheckMs = 100;
constexpr std::size_t keyQueueLimit = 1024; // a paste flood beyond this is dropped

// Taking the terminal: the alternate screen (the shell's screen comes back
// untouched), no automatic wrap in the last column, default colours, cleared.
constexpr char enterBytes[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
// Giving it back: default colours, the cursor shown in the terminal's own
// shape, wrapping on, the normal screen.
constexpr char leaveBytes[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";

// What a signal handler needs to give the terminal back: plain data only.
struct TerminalBack {
    int fd = -1;
    termios saved{};
    volatile std::sig_atomic_t active = 0; // raw mode and alternate screen are on
};
TerminalBack back;

volatile std::sig_atomic_t continued = 0; // SIGCONT seen: take the terminal again
volatile std::sig_atomic_t resized = 0;   // SIGWINCH seen

void writeAll(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return; // a terminal that is gone takes nothing more
        }
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
}

bool inForeground(int fd) {
    return ::tcgetpgrp(fd) == ::getpgrp();
}

// Async-signal-safe: write, tcsetattr, tcgetpgrp and sigprocmask only.
// SIGTTOU is held off meanwhile, so that giving the terminal back never stops
// the process.
void giveBack() {
    if (!back.active) return;
    back.active = 0;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    // A process that has lost the foreground (stopped and continued in the
    // background) leaves the terminal to whoever holds it now.
    if (inForeground(back.fd)) {
        writeAll(back.fd, leaveBytes, sizeof leaveBytes - 1);
        while (::tcsetattr(back.fd, TCSADRAIN, &back.saved) < 0 && errno == EINTR) {}
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal goes back in its normal mode before
// the process stops; SIGCONT (or this handler's return) asks for it again.
void onStopSignal(int sig) {
    int savedErrno = errno;
    giveBack();
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine;
    ::sigaction(sig, &dfl, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig); // stops here (unless the process group is orphaned)
    ::sigaction(sig, &mine, nullptr);
    continued = 1;
    errno = savedErrno;
}

void onContinue(int) {
    continued = 1;
}
void onResize(int) {
    resized = 1;
}

void installHandler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

std::uint64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

struct LinuxTerminal;
LinuxTerminal* activeTerminal = nullptr; // the one terminal drawn on, if any

// No local screen and no local keyboard.
struct AbsentTerminal final : Terminal {
    bool present() const override { return false; }
    std::optional<std::uint16_t> readKey() override { return std::nullopt; }
    void show(const std::uint8_t*, int, const CursorState&, bool) override {}
    void bell() override {}
    void suspend() override {}
    void resume() override {}
    bool scrollToggle() const override { return false; }
};

struct LinuxTerminal final : Terminal, Pollable {
    int fd;
    Fd opened;              // fd, when it was opened here rather than standard input
    bool suspended = false; // a child program has the terminal
    bool lost = false;      // hung up: nothing more to read or show
    bool toggle = false;    // Scroll Lock toggled with F12
    std::uint64_t lastForegroundCheck = 0;

    keydecode::KeyDecoder decoder;
    std::uint64_t lastByteMs = 0;
    std::deque<std::uint16_t> keys;

    // The picture on the terminal: what was drawn last, cell for cell.
    std::vector<std::uint8_t> shadow = std::vector<std::uint8_t>(columns * maxRows * 2, 0);
    bool shadowValid = false; // false: every cell is drawn anew
    int shadowRows = 0;
    CursorState lastCursor;
    std::uint64_t lastDrawMs = 0;
    bool drawnOnce = false;
    // The picture of a redraw skipped for the gap, drawn when the gap ends.
    std::vector<std::uint8_t> skipped = std::vector<std::uint8_t>(columns * maxRows * 2, 0);
    int skippedRows = 0;
    CursorState skippedCursor;
    bool redrawPending = false;

    // The terminal's own state as far as our output has set it; -1 unknown.
    int termRows = 0, termColumns = 0; // 0: size unknown, nothing clipped
    int attr = -1;
    int atRow = -1, atColumn = -1;
    int cursorShown = -1, cursorShape = -1;

    explicit LinuxTerminal(TerminalFd terminal)
        : fd(terminal.fd), opened(std::move(terminal.owned)) {
        back.fd = fd;
        installHandler(SIGTSTP, onStopSignal);
        installHandler(SIGTTIN, onStopSignal);
        installHandler(SIGTTOU, onStopSignal);
        installHandler(SIGCONT, onContinue);
        installHandler(SIGWINCH, onResize);
        addPollable(this);
        activeTerminal = this;
        tryTake(true);
    }

    ~LinuxTerminal() override {
        if (activeTerminal == this) activeTerminal = nullptr;
        removePollable(this);
        giveBack();
        back.fd = -1;
    }

    // Raw mode and the alternate screen, when the process is in the
    // terminal's foreground; a background process leaves it alone and tries
    // again later. The mode to give back is read anew each time, because a
    // job-control shell may have changed it while the door was stopped.
    void tryTake(bool now) {
        if (back.active || suspended || lost) return;
        std::uint64_t t = nowMs();
        if (!now && !continued && t - lastForegroundCheck < foregroundCheckMs) return;
        lastForegroundCheck = t;
        continued = 0;
        if (!inForeground(fd)) return;
        termios mode{};
        if (::tcgetattr(fd, &mode) < 0) return;
        back.saved = mode;
        // cfmakeraw, with ISIG off so that Ctrl-C and Ctrl-Z are keys, and
        // reads that return at once with what is there.
        mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        mode.c_cflag |= CS8;
        mode.c_cc[VMIN] = 0;
        mode.c_cc[VTIME] = 0;
        back.active = 1;
        if (::tcsetattr(fd, TCSADRAIN, &mode) < 0) {
            back.active = 0;
            return;
        }
        writeAll(fd, enterBytes, sizeof enterBytes - 1);
        forgetTerminalState();
        readSize();
        repaint();
    }

    void forgetTerminalState() {
        attr = -1;
        atRow = atColumn = -1;
        cursorShown = cursorShape = -1;
        shadowValid = false;
    }

    void readSize() {
        winsize ws{};
        if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
            termRows = ws.ws_row;
            termColumns = ws.ws_col;
        }
    }

    // Draws the last picture again on a terminal that has lost it.
    void repaint() {
        if (!drawnOnce) return;
        // A picture held back for the gap is newer than the one drawn last.
        std::vector<std::uint8_t> picture = redrawPending ? skipped : shadow;
        int rows = redrawPending ? skippedRows : shadowRows;
        CursorState cursor = redrawPending ? skippedCursor : lastCursor;
        shadowValid = false;
        draw(picture.data(), rows, cursor);
    }

    bool drawable() {
        if (lost || suspended) return false;
        if (!back.active) tryTake(false);
        return back.active != 0;
    }

    bool present() const override { return true; }

    std::optional<std::uint64_t> redrawDueMs() const override {
        if (!redrawPending || lost || suspended || !back.active) return std::nullopt;
        return lastDrawMs + redrawGapMs;
    }

    // The wait must end for a signal's work (a new size, the foreground
    // back), for a lone Escape whose sequence never came, and, while another
    // job has the terminal, to look for the foreground again.
    std::optional<std::uint64_t> wakeAtMs() const override {
        if (lost || suspended) return std::nullopt;
        if (!back.active) return continued ? 0 : lastForegroundCheck + foregroundCheckMs;
        if (resized) return 0;
        if (keydecode::pending(decoder)) return lastByteMs + escapeWaitMs;
        return std::nullopt;
    }

    // --- keys -------------------------------------------------------------

    int pollFd() const override { return back.active && !lost ? fd : -1; }
    short pollEvents() const override { return POLLIN; }

    void onReady(short revents) override {
        if ((revents & POLLIN) != 0 && back.active) {
            std::uint8_t buf[256];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                std::vector<std::uint16_t> words;
                for (ssize_t i = 0; i < n; ++i)
                    keydecode::feed(decoder, buf[i], words);
                take(words);
                lastByteMs = nowMs();
            } else if (n < 0 && errno == EIO) {
                lost = true;
            }
        }
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lost = true;
        flushIfDue();
        redrawIfDue();
        // The sysop's terminal hung up (its window closed): the process ends
        // through its normal end, as the hang-up signal would have ended it.
        if (lost && onTerminate) onTerminate(SIGHUP);
    }

    void take(const std::vector<std::uint16_t>& words) {
        for (std::uint16_t k : words) {
            // F12 is the terminal's Scroll Lock key: it toggles the state and
            // is not a key for the door.
            if (k == keycodes::functionKey(12)) {
                toggle = !toggle;
                continue;
            }
            if (keys.size() < keyQueueLimit) keys.push_back(k);
        }
    }

    void flushIfDue() {
        if (!keydecode::pending(decoder) || nowMs() - lastByteMs < escapeWaitMs) return;
        std::vector<std::uint16_t> words;
        keydecode::flush(decoder, words);
        take(words);
    }

    std::optional<std::uint16_t> readKey() override {
        if (!back.active) tryTake(false);
        flushIfDue();
        if (keys.empty()) return std::nullopt;
        std::uint16_t k = keys.front();
        keys.pop_front();
        return k;
    }

    bool scrollToggle() const override { return toggle; }

    // --- screen -----------------------------------------------------------

    void bell() override {
        if (!drawable()) return;
        // What was written before the bell is on the screen when it sounds.
        if (redrawPending) {
            lastDrawMs = nowMs();
            std::vector<std::uint8_t> picture(skipped.begin(),
                                              skipped.begin() + skippedRows * columns * 2);
            draw(picture.data(), skippedRows, skippedCursor);
        }
        writeAll(fd, "\a", 1);
    }

    void show(const std::uint8_t* video, int rows, const CursorState& cursor, bool force) override {
        if (!drawable()) return;
        if (resized) {
            resized = 0;
            int oldRows = termRows, oldColumns = termColumns;
            readSize();
            if (oldRows != termRows || oldColumns != termColumns) {
                writeAll(fd, "\x1b[0m\x1b[2J", 8);
                forgetTerminalState();
                force = true;
            }
        }
        std::uint64_t t = nowMs();
        if (!force && drawnOnce && t - lastDrawMs < redrawGapMs) {
            // Too soon: kept, and drawn when the gap is over.
            int kept = rows < 1 ? 1 : (rows > maxRows ? maxRows : rows);
            std::memcpy(skipped.data(), video, static_cast<std::size_t>(kept * columns * 2));
            skippedRows = kept;
            skippedCursor = cursor;
            redrawPending = true;
            return;
        }
        lastDrawMs = t;
        draw(video, rows, cursor);
    }

    std::optional<std::uint64_t> dueMs() const {
        if (!redrawPending) return std::nullopt;
        return lastDrawMs + redrawGapMs;
    }

    void redrawIfDue() {
        if (!redrawPending || nowMs() < lastDrawMs + redrawGapMs) return;
        if (!drawable()) return;
        std::vector<std::uint8_t> picture(skipped.begin(),
                                          skipped.begin() + skippedRows * columns * 2);
        lastDrawMs = nowMs();
        draw(picture.data(), skippedRows, skippedCursor);
    }

    void farewell() override {
        if (!back.active || !shadowValid || !inForeground(fd)) return;
        // Rows up to the last one that shows anything; a row is blank when
        // every cell is a space (or NUL) on black.
        auto blank = [&](int r) {
            for (int c = 0; c < columns; ++c) {
                std::size_t at = static_cast<std::size_t>((r * columns + c) * 2);
                std::uint8_t ch = shadow[at], a = shadow[at + 1];
                if ((ch != ' ' && ch != 0) || (a & 0x70) != 0) return false;
            }
            return true;
        };
        int last = shadowRows - 1;
        while (last >= 0 && blank(last))
            --last;
        // One row stays free below the picture for the shell's prompt.
        if (termRows > 1 && last > termRows - 2) last = termRows - 2;
        int visibleColumns = termColumns > 0 && termColumns < columns ? termColumns : columns;
        std::string out;
        for (int r = 0; r <= last; ++r) {
            int prev = -1;
            for (int c = 0; c < visibleColumns; ++c) {
                std::size_t at = static_cast<std::size_t>((r * columns + c) * 2);
                std::uint8_t a = shadow[at + 1];
                if (prev < 0)
                    out += glyphs::sgr(a);
                else if (prev != a)
                    out += glyphs::sgrChange(static_cast<std::uint8_t>(prev), a);
                prev = a;
                out += glyphs::utf8Of(shadow[at]);
            }
            out += "\x1b[0m\r\n";
        }
        giveBack();
        writeAll(fd, out.data(), out.size());
    }

    void moveTo(std::string& out, int row, int column) {
        if (row == atRow && column == atColumn) return;
        if (row == atRow && atColumn >= 0 && column > atColumn) {
            out += "\x1b[" + std::to_string(column - atColumn) + "C";
        } else if (row == atRow) {
            out += "\x1b[" + std::to_string(column + 1) + "G";
        } else {
            out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
        }
        atRow = row;
        atColumn = column;
    }

    void draw(const std::uint8_t* video, int rows, const CursorState& cursor) {
        if (rows < 1) rows = 1;
        if (rows > maxRows) rows = maxRows;
        if (rows != shadowRows) shadowValid = false;
        int visibleRows = termRows > 0 && termRows < rows ? termRows : rows;
        int visibleColumns = termColumns > 0 && termColumns < columns ? termColumns : columns;
        std::string out;
        if (!shadowValid && drawnOnce) {
            // Rows that the new picture no longer covers must not stay.
            out += "\x1b[0m\x1b[H\x1b[2J";
            attr = -1;
            atRow = atColumn = -1;
        }
        for (int r = 0; r < visibleRows; ++r) {
            for (int c = 0; c < visibleColumns; ++c) {
                std::size_t at = static_cast<std::size_t>((r * columns + c) * 2);
                std::uint8_t ch = video[at], a = video[at + 1];
                if (shadowValid && shadow[at] == ch && shadow[at + 1] == a) continue;
                // A gap of one unchanged cell in the same colours costs less
                // drawn again than skipped with a cursor move.
                if (atRow == r && atColumn == c - 1 && c > 0 && attr == video[at - 1]) {
                    out += glyphs::utf8Of(video[at - 2]);
                    ++atColumn;
                }
                moveTo(out, r, c);
                if (attr < 0) {
                    out += glyphs::sgr(a);
                } else if (attr != a) {
                    out += glyphs::sgrChange(static_cast<std::uint8_t>(attr), a);
                }
                attr = a;
                out += glyphs::utf8Of(ch);
                // The last column leaves the cursor where the terminal
                // decides; the next cell moves there explicitly.
                atColumn = c + 1 < visibleColumns ? c + 1 : -1;
            }
        }
        std::memcpy(shadow.data(), video, static_cast<std::size_t>(rows * columns * 2));
        redrawPending = false;
        shadowValid = true;
        shadowRows = rows;
        lastCursor = cursor;
        drawnOnce = true;

        bool shown = cursor.visible() && cursor.row >= 0 && cursor.row < visibleRows &&
                     cursor.column >= 0 && cursor.column < visibleColumns;
        if (shown) moveTo(out, cursor.row, cursor.column);
        if (static_cast<int>(shown) != cursorShown) {
            out += shown ? "\x1b[?25h" : "\x1b[?25l";
            cursorShown = shown;
        }
        if (shown) {
            // DECSCUSR: 1 blinking block, 3 blinking underline. A shape that
            // covers less than half the character cell is an underline.
            int height = cursor.cellHeight > 0 ? cursor.cellHeight : 8;
            int end = cursor.endLine < height ? cursor.endLine : height - 1;
            int shape = (end - cursor.startLine + 1) * 2 < height ? 3 : 1;
            if (shape != cursorShape) {
                out += "\x1b[" + std::to_string(shape) + " q";
                cursorShape = shape;
            }
        }
        if (!out.empty()) writeAll(fd, out.data(), out.size());
    }

    // --- a child program on the terminal ----------------------------------

    void suspend() override {
        giveBack();
        suspended = true;
    }

    void resume() override {
        suspended = false;
        tryTake(true);
    }
};

} // namespace

SysResult<TerminalFd> openTerminal() {
    if (::isatty(0)) {
        int flags = ::fcntl(0, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) return TerminalFd{0, Fd()};
    }
    Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty || !::isatty(tty.get())) return SysError::of("/dev/tty", errno);
    int fd = tty.get();
    return TerminalFd{fd, std::move(tty)};
}

std::unique_ptr<Terminal> makeTerminal(ConsoleMode mode) {
    if (mode == ConsoleMode::none) return std::make_unique<AbsentTerminal>();
    // No terminal: the door runs without a local screen.
    SysResult<TerminalFd> terminal = openTerminal();
    if (!terminal) return std::make_unique<AbsentTerminal>();
    return std::make_unique<LinuxTerminal>(std::move(terminal).value());
}

std::optional<std::uint64_t> redrawDueMs() {
    if (activeTerminal == nullptr) return std::nullopt;
    return activeTerminal->dueMs();
}

void redrawIfDue() {
    if (activeTerminal != nullptr) activeTerminal->redrawIfDue();
}

void restoreTerminalNow() {
    giveBack();
}

int terminalFd() {
    return back.fd;
}

} // namespace kestrel::host::linuxhost
