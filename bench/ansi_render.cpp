// Throughput of the local ANSI interpreter on generated ANSI art, beside
// libvterm fed the same art converted to UTF-8; and the computing time of
// the music player against the length of the music it plays.
#include "host/codec/glyphs.h"
#include "host/scripted/scripted_host.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "screen/ansi.h"
#include "screen/music.h"

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The art in UTF-8 for a Unicode terminal: CP437 glyphs from 80h up; the
// control codes and ASCII stay as they are.
std::string toUtf8(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char ch : cp437) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += static_cast<char>(b);
        else
            kestrel::host::codec::glyphs::appendUtf8(out,
                                                     kestrel::host::codec::glyphs::unicodeOf(b));
    }
    return out;
}

// ANSI art as colour files carry it: rows of 79 cells of shading and block
// characters and some text, a colour change every few cells, runs of
// cursor-forward over the background, CR LF at the row ends, and now and then
// a new picture after a clear.
std::string generateArt(std::size_t bytes) {
    std::mt19937 rng(1996);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const unsigned char blocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE,
                                    0xC4, 0xCD, 0xB3, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
    const char* words = "Welcome to the board of the sysop who never sleeps ";
    std::string art;
    art.reserve(bytes + 4096);
    int rowsInPicture = 0;
    while (art.size() < bytes) {
        if (rowsInPicture == 0) art += "\x1b[0m\x1b[2J\x1b[H";
        int column = 0;
        while (column < 79) {
            int what = pick(10);
            if (what < 6) {
                // A colour change: foreground, often bright, sometimes a background.
                art += "\x1b[";
                if (pick(3) == 0) art += "0;";
                if (pick(2) == 0) art += "1;";
                art += std::to_string(30 + pick(8));
                if (pick(3) == 0) art += ";" + std::to_string(40 + pick(8));
                art += "m";
            } else if (what < 8 && column < 70) {
                int n = 1 + pick(8);
                art += "\x1b[" + std::to_string(n) + "C";
                column += n;
                continue;
            }
            int run = 1 + pick(6);
            for (int i = 0; i < run && column < 79; ++i, ++column) {
                if (pick(5) == 0)
                    art += words[pick(50)];
                else
                    art += static_cast<char>(blocks[pick(16)]);
            }
        }
        art += "\r\n";
        rowsInPicture = (rowsInPicture + 1) % 60;
    }
    return art;
}

double kestrelMBps(const std::string& art, int rounds) {
    kestrel::host::scripted::ScriptedHost host;
    kestrel::host::install(&host);
    kestrel::pc::reset();
    kestrel::pc::window(1, 1, 80, 24);
    kestrel::screen::ansiReset();
    // The door hands the interpreter one text of at most 255 bytes at a time;
    // the texts are made before the clock starts.
    std::vector<kestrel::Text> texts;
    for (std::size_t at = 0; at < art.size(); at += 255)
        texts.emplace_back(std::string_view(art).substr(at, 255));
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const kestrel::Text& t : texts)
            kestrel::screen::ansiWrite(t);
    double s = secondsSince(start);
    kestrel::host::install(nullptr);
    return static_cast<double>(art.size()) * rounds / s / 1e6;
}

double vtermMBps(const std::string& utf8, std::size_t cp437Bytes, int rounds) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t at = 0; at < utf8.size(); at += 4096)
            vterm_input_write(vt, utf8.data() + at, std::min<std::size_t>(4096, utf8.size() - at));
    double s = secondsSince(start);
    vterm_free(vt);
    // Measured against the art's own size, so both figures count the same picture.
    return static_cast<double>(cp437Bytes) * rounds / s / 1e6;
}

void musicTiming() {
    kestrel::host::scripted::ScriptedHost host;
    kestrel::host::install(&host);
    kestrel::pc::reset();
    kestrel::screen::resetMusic();
    std::printf("\nplayMusic: computing time against the music's length (virtual clock)\n");
    std::printf("%10s %14s %14s %10s\n", "strings", "music ms", "compute ms", "share");
    const kestrel::Text tune("T180L8O3CDEFGAB>C<BAGFEDC MLC4.D8E4 MSF16G16A16B16 N40N44N47 P8 "
                             "O2C#D-E.F+G-A#B8.. MN>>C<<");
    for (int strings : {10, 100, 1000, 10000}) {
        std::uint64_t from = host.virtualClock.now;
        auto start = Clock::now();
        for (int i = 0; i < strings; ++i)
            kestrel::screen::playMusic(tune);
        double computeMs = secondsSince(start) * 1000;
        double musicMs = static_cast<double>(host.virtualClock.now - from);
        std::printf("%10d %14.0f %14.3f %9.4f%%\n", strings, musicMs, computeMs,
                    100 * computeMs / musicMs);
    }
    kestrel::host::install(nullptr);
}

} // namespace

int main() {
    const std::string art = generateArt(4u << 20);
    const std::string utf8 = toUtf8(art);
    // Rounds of each in turn; the best round of each counts, so a busy
    // machine slows neither side alone.
    const int rounds = 7;
    std::printf("ANSI art: %zu bytes (%zu as UTF-8), best of %d rounds\n", art.size(), utf8.size(),
                rounds);
    double k = 0, v = 0;
    for (int r = 0; r < rounds; ++r) {
        k = std::max(k, kestrelMBps(art, 1));
        v = std::max(v, vtermMBps(utf8, art.size(), 1));
    }
    std::printf("Kestrel ansiWrite: %8.1f MB/s\n", k);
    std::printf("libvterm:          %8.1f MB/s\n", v);
    std::printf("ratio:             %8.2f x\n", k / v);
    musicTiming();
    return 0;
}
