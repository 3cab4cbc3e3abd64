// The UTF-8 caller codec on any bytes, in two pieces split where the input
// says: decoding gives at most one CP437 byte per input byte, what the door
// sends comes back whole through the caller's decoder, and ANSI music stays
// out of the caller's stream however the bytes are split.
#include "host/linux/charset.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace cs = kestrel::host::linuxhost::charset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t split = data[0] % size;
    cs::Decoder d;
    std::string keys;
    cs::decode(d, data + 1, split, keys);
    cs::decode(d, data + 1 + split, size - 1 - split, keys);
    if (keys.size() > size) std::abort();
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
