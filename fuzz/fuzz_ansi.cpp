// The ANSI interpreter on any bytes: no crash, the cursor stays inside the
// window, every cell holds a valid attribute, and the status row is never
// written; and the same bytes fed one at a time leave the same screen,
// cursor, attribute and interpreter state.
#include "support/fuzz_host.h"

#include "pc/console.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "screen/ansi.h"
#include "screen/music.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Outcome {
    std::uint8_t text[kestrel::pc::maxScreenRows * kestrel::pc::bytesPerRow];
    int x, y;
    std::uint8_t attr;
    bool inSequence, bold, blink;
    std::uint16_t lastForeground;
    std::string sequence;
};

void take(Outcome& o) {
    using namespace kestrel;
    std::memcpy(o.text, pc::textMemory(), sizeof o.text);
    o.x = pc::whereX();
    o.y = pc::whereY();
    o.attr = pc::textAttr();
    o.inSequence = screen::ansi.inSequence;
    o.bold = screen::ansi.boldOn;
    o.blink = screen::ansi.blinkOn;
    o.lastForeground = screen::ansi.lastForeground;
    o.sequence = screen::ansi.sequenceText.str();
}

bool same(const Outcome& a, const Outcome& b) {
    return std::memcmp(a.text, b.text, sizeof a.text) == 0 && a.x == b.x && a.y == b.y &&
           a.attr == b.attr && a.inSequence == b.inSequence && a.bold == b.bold &&
           a.blink == b.blink && a.lastForeground == b.lastForeground && a.sequence == b.sequence;
}

Outcome inPieces, byteByByte;

void start() {
    using namespace kestrel;
    fuzz::freshMachine();
    screen::ansi = {};
    screen::music = {};
    pc::window(1, 1, 80, 24);
    screen::ansiReset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    start();
    // The first byte cuts the input into writes of 1 to 256 bytes.
    std::size_t piece = size > 0 ? static_cast<std::size_t>(data[0] % 255) + 1 : 1;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0) bytes.remove_prefix(1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        screen::ansiWrite(Text(bytes.substr(at, piece)));
        int x = pc::whereX(), y = pc::whereY();
        if (x < 1 || x > 80 || y < 1 || y > 24) std::abort();
        if (screen::ansi.sequenceText.size() > 255) std::abort();
        if (screen::ansi.lastForeground > 7) std::abort();
    }
    for (int c = 0; c < pc::screenColumns; ++c)
        if (pc::cellChar(c, 24) != ' ' || pc::cellAttr(c, 24) != 0x07) std::abort();
    if (pc::speakerSounding()) std::abort();
    take(inPieces);

    start();
    Text one; // one text for every byte: a new one would clear all 255 bytes each time
    for (char c : bytes) {
        one.assign(std::string_view(&c, 1));
        screen::ansiWrite(one);
    }
    take(byteByByte);
    if (!same(inPieces, byteByByte)) std::abort();
    return 0;
}
