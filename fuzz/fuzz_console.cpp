// The console's character output on any bytes, in any window and text mode:
// the text written in pieces, directly or through the video BIOS, with
// INT 10h as the machine has it or hooked, leaves the same text memory,
// cursor and bells as one writeChar per byte directly.
#include "support/fuzz_host.h"

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/video.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using namespace kestrel;

constexpr std::size_t headerSize = 8;
constexpr std::size_t memoryBytes = pc::maxScreenRows * pc::bytesPerRow;

// Header: window corners (4 bytes), mode and path flags, attribute, cursor
// column and row to start from, piece length.
struct Setup {
    int x1, y1, x2, y2;
    bool fiftyRows, direct, hooked;
    std::uint8_t attr;
    int column, row;
    std::size_t piece;
};

Setup setupFrom(const std::uint8_t* h) {
    Setup s{};
    s.fiftyRows = (h[4] & 1) != 0;
    s.direct = (h[4] & 2) == 0;
    s.hooked = (h[4] & 4) != 0;
    s.piece = 1 + (h[4] >> 3) * 8; // 1 to 249
    const int rows = s.fiftyRows ? 50 : 25;
    s.x1 = 1 + h[0] % 80;
    s.x2 = s.x1 + h[1] % (81 - s.x1);
    s.y1 = 1 + h[2] % rows;
    s.y2 = s.y1 + h[3] % (rows + 1 - s.y1);
    s.attr = h[5];
    s.column = h[6] % 80;
    s.row = h[7] % 50; // may lie outside the window, or below a 25-row screen
    return s;
}

void forwardingVideoBios(pc::Registers& r) {
    pc::videoBios(r);
}

struct Picture {
    std::uint8_t memory[memoryBytes];
    int column, row, bells;
    std::uint8_t attr;
};

// What text memory holds before each run: no two rows alike, so that a
// scroll by the wrong count shows. Made once; filling it byte by byte for
// every run cost more than the runs themselves.
const struct Pattern {
    std::uint8_t bytes[memoryBytes];
    Pattern() {
        for (std::size_t i = 0; i < memoryBytes; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
    }
} pattern;

void prepare(const Setup& s, bool direct) {
    pc::textMode(s.fiftyRows ? 3 + pc::font8x8 : 3);
    std::memcpy(pc::textMemory(), pattern.bytes, memoryBytes);
    pc::window(s.x1, s.y1, s.x2, s.y2);
    pc::setTextAttr(s.attr);
    pc::setCursor(s.column, s.row);
    pc::setDirectVideo(direct);
}

void take(Picture& p, int bells) {
    std::memcpy(p.memory, pc::textMemory(), memoryBytes);
    p.column = pc::cursorColumn();
    p.row = pc::cursorRow();
    p.attr = pc::textAttr();
    p.bells = bells;
}

Picture byteByByte, inRuns;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerSize) return 0;
    const Setup s = setupFrom(data);
    std::string_view text(reinterpret_cast<const char*>(data) + headerSize, size - headerSize);

    auto& reference = fuzz::freshMachine();
    prepare(s, true);
    for (char c : text)
        pc::writeChar(static_cast<std::uint8_t>(c));
    take(byteByByte, reference.scriptedTerminal.bells);

    auto& runs = fuzz::freshMachine();
    prepare(s, s.direct);
    if (s.hooked) pc::setVector(0x10, forwardingVideoBios);
    for (std::size_t at = 0; at < text.size(); at += s.piece)
        pc::write(text.substr(at, s.piece));
    take(inRuns, runs.scriptedTerminal.bells);

    if (std::memcmp(byteByByte.memory, inRuns.memory, memoryBytes) != 0) std::abort();
    if (byteByByte.column != inRuns.column || byteByByte.row != inRuns.row) std::abort();
    if (byteByByte.attr != inRuns.attr || byteByByte.bells != inRuns.bells) std::abort();
    return 0;
}
