// Looking for a few byte values eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>

namespace kestrel {

// Callers load eight bytes with memcpy and take the first hit with
// countr_zero: the byte at the lowest address must be the least significant.
static_assert(std::endian::native == std::endian::little, "byte scans assume little-endian words");

inline constexpr std::uint64_t everyByte = 0x0101010101010101u;
inline constexpr std::uint64_t highBits = 0x8080808080808080u;

// The high bit of the bytes of w equal to b. Only the lowest marked byte is
// certain (a borrow may mark bytes above it), and it is the only one used.
constexpr std::uint64_t bytesEqual(std::uint64_t w, std::uint8_t b) {
    std::uint64_t x = w ^ (everyByte * b);
    return (x - everyByte) & ~x & highBits;
}

// The high bit of the bytes of w below n (1..128), with the same rule: only
// the lowest marked byte is certain. A byte below n borrows when n is taken
// from it, and its own high bit is clear; no lower byte borrowed.
constexpr std::uint64_t bytesBelow(std::uint64_t w, std::uint8_t n) {
    return (w - everyByte * n) & ~w & highBits;
}

} // namespace kestrel
