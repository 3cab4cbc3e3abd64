// A caller's terminal that speaks UTF-8 rather than code page 437: the door's
// bytes are turned into UTF-8 on the way out and the caller's UTF-8 keys into
// CP437 codes on the way in. Control codes stay themselves (CR, LF, BS, BEL,
// ESC, FF are the door's commands, not the IBM symbols), and so do ANSI
// sequences, which end at their final byte. ANSI music (ESC [ M up to Ctrl-N)
// is left out: such terminals play none, show its notes as text and read
// ESC [ M as "delete line". Telnet, when on, lies outside: it frames the
// converted bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::host::codec::charset {

struct Encoder {
    // escape: an ESC held back; bracket: ESC [ held back, until the next
    // byte tells a sequence from music.
    enum class State : std::uint8_t { text, escape, bracket, sequence, music };
    State state = State::text;
    std::size_t sequenceLength = 0; // bytes after ESC [ so far
};
// Appends the UTF-8 form of `count` CP437 bytes to `out`.
void encode(Encoder& e, const std::uint8_t* bytes, std::size_t count, std::string& out);

struct Decoder {
    char32_t code = 0;
    int missing = 0;         // continuation bytes still to come
    std::uint8_t low = 0x80; // the range the next continuation byte must be in
    std::uint8_t high = 0xBF;
};
// Appends the CP437 codes of the UTF-8 text in `bytes` to `out`; a character
// cut between two reads is finished by the next call. A character with no
// CP437 code, and bytes that are no UTF-8 (among them overlong forms,
// surrogates and values past U+10FFFF, which could pass for other keys), are
// dropped.
void decode(Decoder& d, const std::uint8_t* bytes, std::size_t count, std::string& out);

} // namespace kestrel::host::codec::charset
