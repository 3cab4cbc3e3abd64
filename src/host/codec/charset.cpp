#include "host/codec/charset.h"

#include "host/codec/glyphs.h"

namespace kestrel::host::codec::charset {

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t ctrlN = 0x0E;
constexpr std::uint8_t cr = 0x0D;
// A sequence that never ends is text again after this many bytes, so that a
// stray ESC [ does not keep the rest of the session unconverted.
constexpr std::size_t sequenceLimit = 256;

} // namespace

void encode(Encoder& e, const std::uint8_t* bytes, std::size_t count, std::string& out) {
    using State = Encoder::State;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        switch (e.state) {
        case State::text: break;
        case State::escape:
            // ESC is held until the next byte says whether music follows.
            if (b == '[') {
                e.state = State::bracket;
                continue;
            }
            out.push_back(static_cast<char>(esc));
            e.state = State::text;
            break; // b as text (another ESC is held in its turn)
        case State::bracket:
            if (b == 'M') {
                // Music: the local screen plays it; here it would be text
                // or, on today's terminals, "delete line". Left out.
                e.state = State::music;
                continue;
            }
            out.append("\x1b[");
            e.state = State::sequence;
            e.sequenceLength = 0;
            [[fallthrough]];
        case State::sequence:
            // An ESC inside a sequence ends it and starts the next, as
            // terminals take it: held, since music may follow.
            if (b == esc) {
                e.state = State::escape;
                continue;
            }
            ++e.sequenceLength;
            if ((b >= 0x40 && b <= 0x7E) || e.sequenceLength > sequenceLimit) e.state = State::text;
            out.push_back(static_cast<char>(b));
            continue;
        case State::music:
            // Ctrl-N ends it and goes with it; a CR ends it as on the local
            // screen (an abandoned sequence) and is the caller's line end.
            if (b == ctrlN) {
                e.state = State::text;
            } else if (b == cr) {
                e.state = State::text;
                out.push_back(static_cast<char>(b));
            }
            continue;
        }
        if (b == esc)
            e.state = State::escape;
        else if (b < 0x80)
            out.push_back(static_cast<char>(b));
        else
            glyphs::appendUtf8(out, glyphs::unicodeOf(b));
    }
}

void decode(Decoder& d, const std::uint8_t* bytes, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        if (d.missing > 0) {
            // The second byte of E0, ED, F0 and F4 has a narrower range:
            // below it the form is overlong, above it a surrogate (ED) or
            // beyond U+10FFFF (F4). Such a form is no character: dropped, and
            // the byte is taken afresh.
            if (b >= d.low && b <= d.high) {
                d.code = (d.code << 6) | (b & 0x3F);
                d.low = 0x80;
                d.high = 0xBF;
                if (--d.missing == 0) {
                    if (auto c = glyphs::cp437Of(d.code)) out.push_back(static_cast<char>(*c));
                }
                continue;
            }
            d.missing = 0; // cut short or ill-formed: the broken character is dropped
        }
        d.low = 0x80;
        d.high = 0xBF;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xC2 && b <= 0xDF) { // C0 and C1 begin only overlong forms
            d.code = b & 0x1F;
            d.missing = 1;
        } else if ((b & 0xF0) == 0xE0) {
            d.code = b & 0x0F;
            d.missing = 2;
            if (b == 0xE0) d.low = 0xA0;     // below: overlong
            if (b == 0xED) d.high = 0x9F;    // above: U+D800-DFFF, the surrogates
        } else if (b >= 0xF0 && b <= 0xF4) { // F5 and above begin only values past U+10FFFF
            d.code = b & 0x07;
            d.missing = 3;
            if (b == 0xF0) d.low = 0x90;  // below: overlong
            if (b == 0xF4) d.high = 0x8F; // above: past U+10FFFF
        }
        // A stray continuation byte or an invalid lead byte: dropped.
    }
}

} // namespace kestrel::host::codec::charset
