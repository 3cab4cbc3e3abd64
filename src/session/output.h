// Output and colours: everything the door shows goes to the caller over the
// port first and then to the local screen, as plain console text or through
// the local ANSI interpreter. Colours are PC text colours (foreground 0..15,
// background 0..7); a change becomes an SGR sequence for the caller and a text
// attribute locally.
#pragma once

#include "common/pstring.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel::session {

// SGR foreground code by PC colour; above 100: a bright colour, code - 100
// sent with bold.
extern const std::array<std::int16_t, 16> ansiForegroundCodes;
// SGR background code by PC colour 0..7.
extern const std::array<std::int16_t, 8> ansiBackgroundCodes;

// To the caller only, one byte at a time through the port layer. Callers test
// localMode.
void sendRemote(const Text& text);
void sendRemoteChar(std::uint8_t c);

// Local screen only; the value is remembered even when MONO keeps the
// console's colour as it is.
void setLocalForeground(std::int16_t colour);
void setLocalBackground(std::int16_t colour);

void doorWrite(const Text& text);
void doorWriteLine(const Text& text);
void doorClearScreen();
void doorForeground(std::int16_t colour);
void doorBackground(std::int16_t colour);

} // namespace kestrel::session
