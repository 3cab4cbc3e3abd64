// The Linux terminal under a pty: what the door's video memory looks like on
// a real terminal (read back through a small model of one), keys through the
// pty, and the terminal's mode after every way the door can end.
#include "process/program_exec.h"
#include "support/descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string helper = std::string(KESTREL_HELPER_DIR) + "/glyph_screen";

// Code page 437 as the PC draws it, byte order.
const char* const codePage = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
                             " !\"#$%&'()*+,-./0123456789:;<=>?"
                             "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
                             "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
                             "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                             "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                             "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                             "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

// Splits the UTF-8 table into one string per character, taking the length from the lead byte. The
// position in the result is the code page byte, so the table must keep 256 characters in byte
// order: byte 0x01 gives "☺" and 0x82 gives "é".
std::vector<std::string> glyphList() {
    std::vector<std::string> out;
    for (const char* p = codePage; *p != '\0';) {
        std::size_t n = 1;
        auto b = static_cast<unsigned char>(*p);
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}
// Filled at start-up from codePage; difference() indexes it directly with a video memory byte, so
// a shorter table would be read past its end.
const std::vector<std::string> glyphs = glyphList();

// ANSI colour numbers of the PC colours black, blue, green, cyan, red,
// magenta, brown, light grey.
constexpr int ansiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One character position, also used as the pen that holds the current attributes. The default
// colours of -1 match no PC attribute, so a cleared cell differs from every drawn one, even from a
// drawn space.
struct Cell {
    std::string glyph = " ";
    int fg = -1, bg = -1; // ANSI 0-15, -1 default
    bool blink = false;
};

// Enough of a terminal to read back what the door drew: UTF-8 text, cursor
// positioning, SGR, erase, the private modes and the cursor shape. Every
// other sequence is noted as unknown.
struct ScreenModel {
    int rows, columns;
    std::vector<Cell> cells, savedCells;
    int row = 0, column = 0, savedRow = 0, savedColumn = 0;
    Cell pen;
    bool altScreen = false, cursorVisible = true, autowrap = true;
    int cursorShape = 0;
    int maxRowAddressed = 0;
    std::vector<std::string> unknown;
    // Kept between calls of feed(), because a read from the pty can end in the middle of an escape
    // sequence or a UTF-8 character.
    std::string pending; // an unfinished sequence or character
    int bells = 0;

    ScreenModel(int r, int c) : rows(r), columns(c), cells(static_cast<std::size_t>(r * c)) {}

    // Cells lie row after row. Nothing is checked here, so callers must pass a row and column
    // inside the screen.
    Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r * columns + c)]; }

    void clear() {
        for (Cell& c : cells)
            c = Cell{};
    }

    void put(const std::string& glyph) {
        // With autowrap the column may rest one past the edge: a glyph put at column 79 of 80
        // leaves 80, and the wrap happens here when the next glyph comes. A cursor move in between
        // cancels it.
        if (column >= columns) {
            if (!autowrap)
                column = columns - 1;
            else {
                column = 0;
                if (row < rows - 1) ++row;
            }
        }
        Cell c = pen;
        c.glyph = glyph;
        at(row, column) = c;
        ++column;
        // Without autowrap the cursor stays on the last column, and further glyphs overwrite that
        // cell.
        if (!autowrap && column >= columns) column = columns - 1;
    }

    std::vector<int> params(const std::string& p) {
        std::vector<int> v;
        int value = 0;
        bool any = false;
        for (char ch : p) {
            if (ch == ';') {
                // An omitted number becomes -1, so callers can tell it from a written one: "1;;5"
                // gives 1, -1, 5, and an empty string gives a single -1.
                v.push_back(any ? value : -1);
                value = 0;
                any = false;
            } else {
                value = value * 10 + (ch - '0');
                any = true;
            }
        }
        v.push_back(any ? value : -1);
        return v;
    }

    void sgr(const std::string& p) {
        for (int v : params(p)) {
            // Covers both an explicit 0 and an omitted parameter, since a bare ESC [ m resets the
            // pen too.
            if (v <= 0)
                pen = Cell{};
            else if (v >= 30 && v <= 37)
                pen.fg = v - 30;
            else if (v >= 90 && v <= 97)
                pen.fg = v - 90 + 8;
            else if (v >= 40 && v <= 47)
                pen.bg = v - 40;
            else if (v == 5)
                pen.blink = true;
            else if (v == 25)
                pen.blink = false;
            else
                unknown.push_back("SGR " + std::to_string(v));
        }
    }

    // Takes what follows ESC [, final byte included. "5;10H" splits into final 'H' and parameters
    // "5;10", which puts the cursor at row 4, column 9, counted from zero. feed() hands over at
    // least one byte, so back() is valid.
    void csi(const std::string& body) {
        char final = body.back();
        std::string p = body.substr(0, body.size() - 1);
        // Parameter i, or `def` when it is omitted, zero or not there at all.
        auto num = [&](std::size_t i, int def) {
            auto v = params(p);
            return i < v.size() && v[i] > 0 ? v[i] : def;
        };
        if (!p.empty() && p[0] == '?') {
            int mode = std::stoi(p.substr(1));
            bool on = final == 'h';
            if (mode == 1049) {
                // The alternate screen keeps the normal one aside and gives
                // it back, cursor included, when it is left.
                if (on && !altScreen) {
                    // Saved on the change to the alternate screen alone; a repeated switch-on must
                    // not replace the normal screen's copy with alternate contents.
                    savedCells = cells;
                    savedRow = row;
                    savedColumn = column;
                    clear();
                } else if (!on && altScreen) {
                    cells = savedCells;
                    row = savedRow;
                    column = savedColumn;
                }
                altScreen = on;
            } else if (mode == 25)
                cursorVisible = on;
            else if (mode == 7)
                autowrap = on;
            else
                unknown.push_back("mode " + body);
            return;
        }
        // The cursor shape sequence has a space before its final byte: "3 q" arrives here as
        // parameters "3 " and final 'q'.
        if (p.size() >= 1 && p.back() == ' ' && final == 'q') {
            cursorShape = std::stoi(p.substr(0, p.size() - 1));
            return;
        }
        switch (final) {
        case 'H':
            // Noted before the clamp on the next line, which would otherwise hide that the door
            // addressed a row below the screen.
            maxRowAddressed = std::max(maxRowAddressed, num(0, 1) - 1);
            row = std::min(num(0, 1), rows) - 1;
            column = std::min(num(1, 1), columns) - 1;
            break;
        case 'G': column = std::min(num(0, 1), columns) - 1; break;
        case 'C': column = std::min(column + num(0, 1), columns - 1); break;
        case 'm': sgr(p); break;
        case 'J':
            if (num(0, 0) == 2)
                clear();
            else
                unknown.push_back("ED " + body);
            break;
        default: unknown.push_back("CSI " + body);
        }
    }

    void feed(const std::string& bytes) {
        // Works byte by byte: a branch either uses up `pending` and clears it, or leaves it to
        // grow with the next byte. The first pending byte decides what kind of item is being
        // collected.
        for (char ch : bytes) {
            pending.push_back(ch);
            auto b0 = static_cast<unsigned char>(pending[0]);
            if (b0 == 0x1B) {
                if (pending.size() < 2) continue;
                if (pending[1] != '[') {
                    unknown.push_back("ESC " + pending.substr(1));
                    pending.clear();
                    continue;
                }
                auto last = static_cast<unsigned char>(pending.back());
                // A sequence ends at a byte from 0x40 to 0x7E. The '[' is itself in that range,
                // hence the demand for a third byte.
                if (pending.size() < 3 || last < 0x40 || last > 0x7E) continue;
                std::string body = pending.substr(2);
                pending.clear();
                csi(body);
            } else if (b0 == '\a') {
                ++bells;
                pending.clear();
            } else if (b0 == '\r') {
                column = 0;
                pending.clear();
            } else if (b0 == '\n') {
                // A line feed keeps the column. On the last row it scrolls: the top row is dropped
                // and a blank one with default colours is added at the bottom.
                if (row < rows - 1) {
                    ++row;
                } else {
                    cells.erase(cells.begin(), cells.begin() + columns);
                    cells.resize(static_cast<std::size_t>(rows * columns));
                }
                pending.clear();
            } else if (b0 < 0x20) {
                unknown.push_back("control " + std::to_string(b0));
                pending.clear();
            } else {
                // The lead byte gives the length of the character; put() must get it whole, as one
                // cell holds one complete glyph.
                std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
                if (pending.size() < n) continue;
                put(pending);
                pending.clear();
            }
        }
    }

    // Joins the glyphs of a row. Byte offsets in the result equal columns as long as the row holds
    // ASCII, which the text comparisons in the tests rely on.
    std::string text(int r) {
        std::string s;
        for (int c = 0; c < columns; ++c)
            s += at(r, c).glyph;
        return s;
    }
};

// Compares the model with video memory contents; empty when they match,
// else the first difference.
std::string difference(ScreenModel& m, const std::vector<std::uint8_t>& video, int rows) {
    // Video memory has 80 columns of two bytes, character then attribute, so row 1, column 2
    // starts at byte 164. `video` must hold at least 160 bytes for each row compared.
    for (int r = 0; r < rows && r < m.rows; ++r) {
        for (int c = 0; c < 80; ++c) {
            std::uint8_t ch = video[static_cast<std::size_t>((r * 80 + c) * 2)];
            std::uint8_t a = video[static_cast<std::size_t>((r * 80 + c) * 2 + 1)];
            const Cell& cell = m.at(r, c);
            // Example: attribute 0x1E has foreground 14, which is brown (ANSI 3) plus 8, so 11,
            // and background 1, blue, which is ANSI 4. Bit 7 means blink, which leaves three bits
            // for the background.
            int fg = ansiOfPc[a & 7] + ((a & 8) ? 8 : 0);
            int bg = ansiOfPc[(a >> 4) & 7];
            bool blink = (a & 0x80) != 0;
            if (cell.glyph != glyphs[ch] || cell.fg != fg || cell.bg != bg || cell.blink != blink) {
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": '" +
                       cell.glyph + "' fg " + std::to_string(cell.fg) + " bg " +
                       std::to_string(cell.bg) + " blink " + std::to_string(cell.blink) +
                       ", expected '" + glyphs[ch] + "' fg " + std::to_string(fg) + " bg " +
                       std::to_string(bg) + " blink " + std::to_string(blink);
            }
        }
    }
    return {};
}

bool sameMode(const termios& a, const termios& b) {
    // Compared field by field, since a comparison of the whole structure would also take in
    // padding and the line speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The helper on a fresh pty under a session leader that stands in for the
// sysop's shell. With `jobControl` it runs as a job of its own process group,
// so that it can be stopped and continued as a shell's job can.
struct PtyRun {
    // The test keeps the slave side open as well: raw() and restored() read the mode through it,
    // even after the helper has ended.
    int master = -1, slave = -1;
    // Back to -1 once it has been waited for, so that the destructor does not signal a process
    // number that may by then belong to another process.
    pid_t child = -1; // the helper, or the stand-in shell
    pid_t door = -1;  // the helper
    ScreenModel model;
    termios before{};

    PtyRun(int rows, const std::vector<std::string>& args, bool jobControl = false)
        : model(rows, 80) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = 80;
        // On failure `child` stays -1, and the tests check for that before they go on.
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
        kestrel::test::closeOnExec(master);
        kestrel::test::closeOnExec(slave);
        ::tcgetattr(slave, &before);
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        // argv points into these strings, so argvStore must not change after the pointers are
        // taken.
        std::vector<std::string> argvStore{helper};
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        child = ::fork();
        if (child == 0) {
            ::close(master);
            ::close(report[0]);
            ::login_tty(slave);
            ::setenv("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:handle_sigbus=0", 1);
            // The stand-in shell leads the session on the terminal, as a
            // sysop's shell does; the helper is its job in the foreground
            // process group, or one of its own with `jobControl`.
            pid_t job = ::fork();
            if (job == 0) {
                // A background process that calls tcsetpgrp is stopped by SIGTTOU, so the signal
                // is ignored for that call. The default is then put back, because an ignored
                // signal stays ignored across exec.
                if (jobControl) {
                    ::setpgid(0, 0);
                    ::signal(SIGTTOU, SIG_IGN);
                    ::tcsetpgrp(0, ::getpid());
                    ::signal(SIGTTOU, SIG_DFL);
                }
                kestrel::test::execProgram(argv[0], argv.data());
                ::_exit(127);
            }
            // Set here as well as in the job, so that the group exists whichever process runs
            // first. SIGHUP is ignored after the fork, so the helper does not inherit that.
            if (jobControl) ::setpgid(job, job);
            // The terminal's hang-up is the helper's to act on.
            ::signal(SIGHUP, SIG_IGN);
            (void)!::write(report[1], &job, sizeof job);
            int status = 0;
            while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {}
            if (WIFSIGNALED(status)) {
                // Ends the same way, without a core file.
                rlimit none{0, 0};
                ::setrlimit(RLIMIT_CORE, &none);
                ::signal(WTERMSIG(status), SIG_DFL);
                ::kill(::getpid(), WTERMSIG(status));
            }
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        ::close(report[1]);
        if (::read(report[0], &door, sizeof door) != sizeof door) door = -1;
        ::close(report[0]);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }

    ~PtyRun() {
        if (child > 0) {
            ::kill(door, SIGKILL);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }

    // Takes in what the helper wrote, waiting up to `ms` for the first byte.
    void pump(int ms) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        char buf[65536];
        // The master is non-blocking, so read fails once everything waiting has been taken, and
        // that ends the loop.
        for (;;) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            model.feed(std::string(buf, static_cast<std::size_t>(n)));
        }
    }

    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        // The condition is tried again at least about every 20 ms even without output, so it may
        // also depend on things that send no bytes, such as the terminal mode or the process
        // state.
        while (!done()) {
            if (Clock::now() > until) return false;
            pump(20);
        }
        return true;
    }

    bool raw() {
        termios t{};
        ::tcgetattr(slave, &t);
        return (t.c_lflag & ICANON) == 0;
    }

    bool restored() {
        termios t{};
        ::tcgetattr(slave, &t);
        return sameMode(t, before);
    }

    void send(const std::string& bytes) { (void)!::write(master, bytes.data(), bytes.size()); }

    // The child's end: its wait status, or -1 when it did not end in time.
    int wait(int ms = 10000) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(child, &status, WNOHANG);
            if (r == child) {
                child = -1;
                // Takes in the last bytes written before the end, so that checks after wait() see
                // the final screen.
                pump(0);
                return status;
            }
            if (Clock::now() > until) return -1;
            // Reading goes on during the wait; a full pty buffer would block the helper's writes
            // and keep it from ending.
            pump(10);
        }
    }

    char processState(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter follows the program name in parentheses. The name may itself contain
        // ')', so the last one is searched for. An unreadable file gives '?'.
        auto close = all.rfind(')');
        return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
    }
};

// The 25 rows expected from the helper's "wait" run. Characters count up and the attribute changes
// every eight cells: cell 300 has character 44 and attribute 37. The last attribute is 1999 / 8 =
// 249, which still fits a byte.
std::vector<std::uint8_t> waitPicture() {
    std::vector<std::uint8_t> v(4000);
    for (int k = 0; k < 2000; ++k) {
        v[static_cast<std::size_t>(k * 2)] = static_cast<std::uint8_t>(k & 0xFF);
        v[static_cast<std::size_t>(k * 2 + 1)] = static_cast<std::uint8_t>(k / 8);
    }
    return v;
}

TEST(TerminalProcess, EveryGlyphInEveryColourPair) {
    PtyRun run(50, {"pages"});
    ASSERT_GT(run.child, 0);
    // There are 65536 pairs of character and attribute, and 17 pages of 4000 cells make 68000. The
    // last page passes the end and starts again from pair 0.
    for (int page = 0; page < 17; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        std::vector<std::uint8_t> video(8000);
        for (int k = 0; k < 4000; ++k) {
            int n = page * 4000 + k;
            video[static_cast<std::size_t>(k * 2)] = static_cast<std::uint8_t>(n & 0xFF);
            video[static_cast<std::size_t>(k * 2 + 1)] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
        }
        bool drawn = run.waitFor([&] { return difference(run.model, video, 50).empty(); });
        EXPECT_TRUE(drawn) << difference(run.model, video, 50);
        // Without this, each later page would also run into the ten second limit.
        if (!drawn) break;
        EXPECT_TRUE(run.model.altScreen);
        run.send("x");
    }
    int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(run.restored());
    EXPECT_FALSE(run.model.altScreen);
    EXPECT_TRUE(run.model.cursorVisible);
    EXPECT_TRUE(run.model.unknown.empty()) << run.model.unknown.front();
}

TEST(TerminalProcess, RowsBeyondTheTerminalAreClipped) {
    PtyRun run(24, {"wait"});
    ASSERT_GT(run.child, 0);
    auto video = waitPicture();
    ASSERT_TRUE(run.waitFor([&] { return difference(run.model, video, 24).empty(); }))
        << difference(run.model, video, 24);
    // The cursor of the door (column 6, row 4) in the normal underline shape.
    EXPECT_EQ(run.model.row, 3);
    // The model counts from zero, so column 6, row 4 is 5 and 3 here.
    EXPECT_EQ(run.model.column, 5);
    EXPECT_TRUE(run.model.cursorVisible);
    EXPECT_EQ(run.model.cursorShape, 3);
    run.send("q");
    int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The last picture stays on the normal screen, a row kept free below it.
    EXPECT_TRUE(difference(run.model, video, 23).empty()) << difference(run.model, video, 23);
    // Rows count from zero here too, so addressing a 25th row would give 24 and fail.
    EXPECT_LT(run.model.maxRowAddressed, 24);
}

TEST(TerminalProcess, KeysThroughThePty) {
    PtyRun run(25, {"keys"});
    ASSERT_GT(run.child, 0);
    // The status line on the last row shows that the helper has drawn its screen before the first
    // key is sent.
    ASSERT_TRUE(run.waitFor([&] { return run.model.text(24).rfind("scroll off", 0) == 0; }));
    struct Case {
        const char* name;
        std::string bytes;
        // Four hex digits, scan code then character. "0082" for é has no scan code and the code
        // page 437 byte 0x82.
        std::string shown;
    } cases[] = {
        {"Up", "\x1b[A", "4800 "},
        {"ALT-C",
         "\x1b"
         "c",
         "2E00 "},
        {"e acute", "\xc3\xa9", "0082 "},
        {"F1 of the Linux console", "\x1b[[A", "3B00 "},
        {"lone Escape", "\x1b", "011B "},
        {"Ctrl-C is a key", "\x03", "2E03 "},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expected += c.shown;
        run.send(c.bytes);
        // Waiting after each key also keeps the keys apart: a lone Escape must be reported before
        // the next byte arrives, or the two could be read as one sequence.
        EXPECT_TRUE(run.waitFor([&] { return run.model.text(0).rfind(expected, 0) == 0; }))
            << run.model.text(0);
    }
    run.send("\x1b[24~"); // F12 toggles Scroll Lock and is no key
    EXPECT_TRUE(run.waitFor([&] { return run.model.text(24).rfind("scroll on ", 0) == 0; }));
    run.send("q");
    int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The q that ends the run is shown as well, and the row is still readable on the normal screen
    // after the exit.
    EXPECT_EQ(run.model.text(0).substr(0, expected.size() + 5), expected + "1071 ");
    EXPECT_TRUE(run.restored());
}

TEST(TerminalProcess, ModeComesBackOnEveryWayOut) {
    struct Case {
        const char* name;
        int signal;      // sent to the door, or 0
        const char* key; // typed, or nullptr
        bool exits;      // exit code below, else killed by `endSignal`
        // The two signals sent from outside should end in an ordinary exit with 128 plus the
        // number, while the crashes must still be seen as deaths by signal.
        int code;
        int endSignal;
    } cases[] = {
        {"q ends normally", 0, "q", true, 0, 0},
        {"SIGTERM", SIGTERM, nullptr, true, 128 + SIGTERM, 0},
        {"SIGINT", SIGINT, nullptr, true, 128 + SIGINT, 0},
        {"SIGSEGV", 0, "c", false, 0, SIGSEGV},
        {"abort", 0, "a", false, 0, SIGABRT},
    };
    auto video = waitPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run(25, {"wait"});
        ASSERT_GT(run.child, 0);
        ASSERT_TRUE(
            run.waitFor([&] { return run.raw() && difference(run.model, video, 25).empty(); }));
        // Shows that the mode really was changed; otherwise the check for its return below would
        // prove nothing.
        EXPECT_FALSE(run.restored());
        if (c.signal != 0) ::kill(run.door, c.signal);
        if (c.key != nullptr) run.send(c.key);
        int status = run.wait();
        ASSERT_NE(status, -1);
        if (c.exits) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.code);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.endSignal);
        }
        EXPECT_TRUE(run.restored());
        EXPECT_FALSE(run.model.altScreen);
        EXPECT_TRUE(run.model.cursorVisible);
        EXPECT_TRUE(run.model.autowrap);
    }
}

TEST(TerminalProcess, HangUpOfTheTerminalEndsTheRun) {
    PtyRun run(25, {"wait"});
    ASSERT_GT(run.child, 0);
    auto video = waitPicture();
    ASSERT_TRUE(run.waitFor([&] { return run.raw() && difference(run.model, video, 25).empty(); }));
    ::close(run.master);
    // Keeps the destructor from closing the same number a second time.
    run.master = -1;
    int status = -1;
    auto until = Clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while (ended == 0 && Clock::now() < until) {
        ended = ::waitpid(run.child, &status, WNOHANG);
        if (ended == 0) ::usleep(5000);
    }
    ASSERT_EQ(ended, run.child);
    run.child = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

TEST(TerminalProcess, StoppedJobGivesTheTerminalBackAndRepaintsOnContinue) {
    PtyRun run(25, {"wait"}, true);
    ASSERT_GT(run.door, 0);
    auto video = waitPicture();
    ASSERT_TRUE(run.waitFor([&] { return run.raw() && difference(run.model, video, 25).empty(); }));
    ::kill(run.door, SIGTSTP);
    // Stopped, with the normal screen back (the bytes may come in after the
    // process state changed).
    ASSERT_TRUE(
        run.waitFor([&] { return run.processState(run.door) == 'T' && !run.model.altScreen; }));
    EXPECT_TRUE(run.restored());
    // Blanks the model so that the match below needs a complete repaint.
    run.model.clear();
    ::kill(run.door, SIGCONT);
    EXPECT_TRUE(run.waitFor([&] {
        return run.raw() && run.model.altScreen && difference(run.model, video, 25).empty();
    })) << difference(run.model, video, 25);
    run.send("q");
    int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(run.restored());
}

TEST(TerminalProcess, ARedrawSkippedForTheGapIsMadeBeforeThePauseEnds) {
    PtyRun run(25, {"gap"});
    ASSERT_GT(run.child, 0);
    ASSERT_TRUE(run.waitFor([&] { return run.model.text(0).starts_with("first "); }));
    auto shownFirst = Clock::now();
    // The limit is longer than the pause, so a late redraw is caught by the time check below and
    // not by this wait.
    ASSERT_TRUE(run.waitFor([&] { return run.model.text(0).starts_with("first second"); }, 3000));
    auto shownSecond = Clock::now();
    int status = run.wait();
    auto ended = Clock::now();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // "second" came within the gap: drawn when it ended, not at the end of
    // the 1.5 s pause.
    EXPECT_LT(
        std::chrono::duration_cast<std::chrono::milliseconds>(shownSecond - shownFirst).count(),
        500);
    // The helper must still have been in its pause when "second" appeared, so the text was not
    // drawn by the end of the run.
    EXPECT_GT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - shownSecond).count(),
              1000);
}

} // namespace
