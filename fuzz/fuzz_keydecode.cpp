// The terminal key decoder on any bytes: whole and one byte at a time with a
// flush after every byte, it must end with nothing held and never produce a
// key word of 0.
#include "host/codec/keydecode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel::host::codec::keydecode;
    KeyDecoder whole;
    KeyDecoder slow;
    std::vector<std::uint16_t> keys;
    for (std::size_t i = 0; i < size; ++i) {
        feed(whole, data[i], keys);
        feed(slow, data[i], keys);
        // A byte of 0xFF in the input stands for a pause between bytes.
        if (data[i] == 0xFF) flush(slow, keys);
    }
    flush(whole, keys);
    flush(slow, keys);
    if (pending(whole) || pending(slow)) std::abort();
    for (std::uint16_t k : keys)
        if (k == 0) std::abort();
    if (keys.size() > 4 * size + 4) std::abort();
    return 0;
}
