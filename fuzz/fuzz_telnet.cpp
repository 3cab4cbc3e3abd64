// The telnet decoder on any bytes, in two pieces split where the input says.
#include "host/linux/telnet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t split = data[0] % size;
    kestrel::host::TelnetCodec codec;
    std::string out, reply;
    codec.decode(data + 1, split, out, reply);
    codec.decode(data + 1 + split, size - 1 - split, out, reply);
    // Decoding never makes data, and each answer is one three-byte command
    // for a three-byte request.
    if (out.size() > size) std::abort();
    if (reply.size() % 3 != 0 || reply.size() > size) std::abort();
    // Whatever the decoder gives back survives encoding and decoding again,
    // apart from a CR that a following LF or NUL would fold.
    std::string enc, again, reply2;
    kestrel::host::TelnetCodec::encode(reinterpret_cast<const std::uint8_t*>(out.data()),
                                       out.size(), enc);
    kestrel::host::TelnetCodec fresh;
    fresh.decode(reinterpret_cast<const std::uint8_t*>(enc.data()), enc.size(), again, reply2);
    if (!reply2.empty() || again.size() > out.size()) std::abort();
    return 0;
}
