// Bytes from a Unix terminal's keyboard turned into BIOS key words.
//
// Terminals send a key as one byte (ASCII and control characters), as a
// UTF-8 character, or as an escape sequence (cursor and function keys in the
// xterm, vt220 and Linux console forms). ALT comes either as an ESC in front
// of the key or as the key's byte with bit 7 set (8-bit meta). A byte that is
// the start of a sequence is held until the sequence is complete; a sequence
// that means no key is dropped whole.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kestrel::host::codec::keydecode {

struct KeyDecoder {
    std::array<std::uint8_t, 32> held{}; // start of a sequence not yet complete
    std::uint8_t count = 0;
    bool skipping = false; // inside a sequence too long to hold: dropped to its end
};

// Takes one byte from the terminal and appends the key words it completes.
void feed(KeyDecoder& decoder, std::uint8_t byte, std::vector<std::uint16_t>& keys);

// Nothing followed the held bytes for a while (the terminal calls this some
// 25 ms after the last byte): a lone ESC is the Escape key, ESC and a letter
// is ALT with it, an unfinished UTF-8 character is 8-bit meta, and an
// unfinished escape sequence is dropped.
void flush(KeyDecoder& decoder, std::vector<std::uint16_t>& keys);

// True while bytes are held.
bool pending(const KeyDecoder& decoder);

} // namespace kestrel::host::codec::keydecode
