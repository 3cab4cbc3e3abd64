// The closing picture: a full text screen held as a compact stream of colour
// codes, line breaks and runs, expanded straight into colour text memory.
//
// Codes, one to three bytes each:
//   00h-0Fh      foreground := the byte (background and blink kept)
//   10h-17h      background := byte - 10h (blink cleared, foreground kept)
//   18h          next screen line, column 1
//   19h n        n + 1 spaces
//   1Ah n c      n + 1 copies of character c
//   1Bh-FFh      the byte itself as a character
// Cells take the current attribute; output past column 80 runs on into the
// next line. The attribute starts black on black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrel::app {

constexpr std::size_t closingScreenLines = 23; // the status line stays free

// The picture in the format above (generated from tools/closing_screen.ans by
// kestrel-crunch).
extern const std::uint8_t closingScreenImage[];
extern const std::uint16_t closingScreenImageSize;

// Expands `length` bytes of `source` into `destination` (160 bytes a screen
// line). Cells that would fall outside `destination` are dropped, and a code
// cut off by the end of the stream writes nothing.
void expandScreenImage(const std::uint8_t* source, std::span<std::uint8_t> destination,
                       std::uint16_t length);

// Clears the local window and puts the picture on the screen's first 23 lines.
void showClosingScreen();

} // namespace kestrel::app
