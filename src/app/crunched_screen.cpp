/*
 * Decodes a byte stream into character and attribute pairs in text memory, then shows the closing
 * picture with it. The decoder keeps a current attribute, a write position and the start of the
 * current line, and each code changes one of these or writes cells.
 */
#include "app/crunched_screen.h"

#include "pc/console.h"
#include "pc/video.h"

namespace kestrel::app {

namespace {

constexpr std::uint8_t lastForeground = 0x0F;
constexpr std::uint8_t firstBackground = 0x10;
constexpr std::uint8_t lastBackground = 0x17;
constexpr std::uint8_t newLine = 0x18;
constexpr std::uint8_t spaceRun = 0x19;
constexpr std::uint8_t characterRun = 0x1A;

} // namespace

void expandScreenImage(const std::uint8_t* source, std::span<std::uint8_t> destination,
                       std::uint16_t length) {
    std::uint8_t attribute = 0x00;
    std::size_t position = 0, lineStart = 0;
    std::size_t i = 0;
    auto put = [&](std::uint8_t c, unsigned count) {
        for (unsigned k = 0; k < count; ++k) {
            // A cell needs both its bytes inside the destination. The position moves on even for a
            // dropped cell.
            if (position + 1 < destination.size()) {
                destination[position] = c;
                destination[position + 1] = attribute;
            }
            position += 2;
        }
    };
    while (i < length) {
        std::uint8_t code = source[i];
        if (code <= lastForeground) {
            // With attribute 47h, code 0Eh gives 4Eh; code 12h after that gives 2Eh.
            attribute = static_cast<std::uint8_t>((attribute & 0xF0) | code);
            i += 1;
        } else if (code <= lastBackground) {
            attribute =
                static_cast<std::uint8_t>((attribute & 0x0F) | ((code - firstBackground) << 4));
            i += 1;
        } else if (code == newLine) {
            // Counted from the line's start, not from the write position: after 100 cells on the
            // first line the position is 200, yet the next line starts at 160.
            lineStart += pc::bytesPerRow;
            position = lineStart;
            i += 1;
        } else if (code == spaceRun) {
            if (length - i < 2) return;
            put(' ', source[i + 1] + 1u);
            i += 2;
        } else if (code == characterRun) {
            if (length - i < 3) return;
            put(source[i + 2], source[i + 1] + 1u);
            i += 3;
        } else {
            put(code, 1);
            i += 1;
        }
    }
}

void showClosingScreen() {
    pc::textColor(7);
    pc::textBackground(0);
    // The stream writes only the cells it names, so the rest must be blank beforehand.
    pc::clrScr();
    std::span<std::uint8_t> screen(pc::textMemory(),
                                   static_cast<std::size_t>(pc::screenRows()) * pc::bytesPerRow);
    expandScreenImage(closingScreenImage, screen, closingScreenImageSize);
    pc::gotoXY(1, static_cast<int>(closingScreenLines));
    pc::delay(1000);
}

} // namespace kestrel::app
