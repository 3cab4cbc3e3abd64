// A door for the terminal process tests, run under a pty on the real Linux
// host. The first argument picks what it does:
//   pages  50 rows; every glyph in every attribute, 4000 cells a page, 17
//          pages; a key shows the next page, the last key ends the run
//   wait   25 rows of glyphs (cell k: glyph k mod 256, attribute k / 8); then
//          q ends, c crashes with SIGSEGV, a calls abort()
//   keys   shows each key word in hex, and the F12 Scroll Lock toggle on the
//          last row; q ends
//   gap    writes "first", shows it, writes "second" at once and pauses for
//          1.5 s; then ends
#include "host/host.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/process.h"
#include "pc/video.h"
#include "run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kestrel;

std::uint16_t waitKey() {
    pc::Registers r;
    r.ax = 0x0000;
    pc::intr(0x16, r);
    return r.ax;
}

void fiftyRows() {
    pc::Registers r;
    r.ax = 0x1112;
    pc::intr(0x10, r);
}

void pages() {
    fiftyRows();
    std::uint8_t* video = pc::textMemory();
    for (int page = 0; page < 17; ++page) {
        for (int k = 0; k < 4000; ++k) {
            int n = page * 4000 + k;
            video[k * 2] = static_cast<std::uint8_t>(n & 0xFF);
            video[k * 2 + 1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
        }
        pc::setCursor(0, 49);
        waitKey();
    }
}

void waitMode() {
    std::uint8_t* video = pc::textMemory();
    for (int k = 0; k < 2000; ++k) {
        video[k * 2] = static_cast<std::uint8_t>(k & 0xFF);
        video[k * 2 + 1] = static_cast<std::uint8_t>(k / 8);
    }
    pc::setCursor(5, 3);
    for (;;) {
        std::uint8_t c = static_cast<std::uint8_t>(waitKey() & 0xFF);
        if (c == 'q') return;
        if (c == 'c') std::raise(SIGSEGV);
        if (c == 'a') std::abort();
    }
}

void keysMode() {
    pc::window(1, 1, 80, 24);
    for (;;) {
        char text[32];
        std::snprintf(text, sizeof text, "scroll %s",
                      host::current().terminal->scrollToggle() ? "on " : "off");
        std::uint8_t* video = pc::textMemory();
        for (int i = 0; text[i] != '\0'; ++i)
            video[(24 * 80 + i) * 2] = static_cast<std::uint8_t>(text[i]);
        pc::Registers r;
        r.ax = 0x0100;
        pc::intr(0x16, r);
        if ((r.flags & pc::Registers::zeroFlag) != 0) continue;
        std::uint16_t key = waitKey();
        std::snprintf(text, sizeof text, "%04X ", key);
        pc::write(text);
        if ((key & 0xFF) == 'q') return;
    }
}

// Two pictures within the terminal's redraw gap, the second followed by a
// pause: the second must be on the screen during the pause.
void gapMode() {
    pc::write("first ");
    pc::delay(1);
    pc::write("second");
    pc::delay(1500);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "pages";
    return kestrel::run(argc, argv, [mode] {
        // A tool of the sysop's own: the terminal is its screen.
        host::SessionFacts facts;
        facts.kitLogon = true;
        (void)pc::settleSession(facts);
        if (mode == "pages")
            pages();
        else if (mode == "wait")
            waitMode();
        else if (mode == "keys")
            keysMode();
        else if (mode == "gap")
            gapMode();
    });
}
