// The UTF-8 caller codec on any bytes, in two pieces split where the input
// says: the keys decoded are those a reference decoder finds in the whole
// input at once (the well-formed sequences of the Unicode standard's table
// of them, nothing else), what the door sends comes back whole through the
// caller's decoder, and ANSI music stays out of the caller's stream however
// the bytes are split.
#include "host/codec/charset.h"
#include "host/codec/glyphs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace cs = kestrel::host::codec::charset;
namespace glyphs = kestrel::host::codec::glyphs;

namespace {

// The well-formed forms, by lead byte: the range its second byte must be in
// (the rest are 80-BF), and the sequence's length. Anything else, overlong
// forms, surrogates and values past U+10FFFF among them, is no character.
struct Form {
    int length;
    std::uint8_t low, high;
};
Form formOf(std::uint8_t lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead >= 0xE1 && lead <= 0xEC) return {3, 0x80, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xEE && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

std::string reference(const std::uint8_t* in, std::size_t n) {
    std::string out;
    std::size_t i = 0;
    while (i < n) {
        Form f = formOf(in[i]);
        bool whole = f.length > 0 && i + static_cast<std::size_t>(f.length) <= n;
        if (whole && f.length > 1) whole = in[i + 1] >= f.low && in[i + 1] <= f.high;
        for (int k = 2; whole && k < f.length; ++k)
            whole = in[i + static_cast<std::size_t>(k)] >= 0x80 &&
                    in[i + static_cast<std::size_t>(k)] <= 0xBF;
        if (!whole) {
            ++i; // no continuation byte starts a character, so a byte at a time finds the next
            continue;
        }
        if (f.length == 1) {
            out += static_cast<char>(in[i]);
        } else {
            char32_t code = in[i] & (0x7F >> f.length);
            for (int k = 1; k < f.length; ++k)
                code = (code << 6) | (in[i + static_cast<std::size_t>(k)] & 0x3F);
            if (auto c = glyphs::cp437Of(code)) out += static_cast<char>(*c);
        }
        i += static_cast<std::size_t>(f.length);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t split = data[0] % size;
    cs::Decoder d;
    std::string keys;
    cs::decode(d, data + 1, split, keys);
    cs::decode(d, data + 1 + split, size - 1 - split, keys);
    if (keys.size() > size) std::abort();
    if (keys != reference(data + 1, size - 1)) std::abort();
    // Outside a sequence, every glyph the encoder writes decodes to its byte.
    cs::Encoder e;
    std::string utf8;
    for (std::size_t i = 1; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b == 0x1B || b == 0x0E) continue; // no sequences here
        cs::encode(e, &b, 1, utf8);
    }
    cs::Decoder back;
    std::string again;
    cs::decode(back, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), again);
    std::string expected;
    for (std::size_t i = 1; i < size; ++i)
        if (data[i] != 0x1B && data[i] != 0x0E) expected += static_cast<char>(data[i]);
    if (again != expected) std::abort();
    // Any bytes, sequences included: split anywhere the caller's stream is
    // the same, and no music introducer (ESC [ M) ever reaches it.
    cs::Encoder whole, parts;
    std::string once, twice;
    cs::encode(whole, data + 1, size - 1, once);
    cs::encode(parts, data + 1, split, twice);
    cs::encode(parts, data + 1 + split, size - 1 - split, twice);
    if (once != twice) std::abort();
    if (once.find("\x1b[M") != std::string::npos) std::abort();
    return 0;
}
