// The PC's first megabyte: the BIOS data area at 0040:0000 and text video
// memory at B800:0000 live here, addressed by segment and offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::pc {

constexpr std::size_t memorySize = 0x110000; // 1 MiB plus the high memory area

constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
}

std::uint8_t* memory();
// A pointer into memory, as a far pointer segment:offset would give it.
inline std::uint8_t* farPointer(std::uint16_t segment, std::uint16_t offset) {
    return memory() + linear(segment, offset);
}

// Byte and word access. Reading the BIOS keyboard flags first brings their
// toggle bits up to date from the host, as the keyboard interrupt would.
std::uint8_t peekByte(std::uint16_t segment, std::uint16_t offset);
void pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
std::uint16_t peekWord(std::uint16_t segment, std::uint16_t offset);
void pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

// BIOS data area offsets (segment 40h).
namespace bda {
constexpr std::uint16_t segment = 0x40;
constexpr std::uint16_t equipment = 0x10;
constexpr std::uint16_t keyboardFlags = 0x17; // bit 4: Scroll Lock on
constexpr std::uint16_t videoMode = 0x49;
constexpr std::uint16_t columns = 0x4A;
constexpr std::uint16_t pageSize = 0x4C;
constexpr std::uint16_t cursorPosition = 0x50; // page 0: column, then row
constexpr std::uint16_t cursorShape = 0x60;    // end line, then start line
constexpr std::uint16_t rowsMinusOne = 0x84;
constexpr std::uint16_t characterHeight = 0x85;
} // namespace bda

constexpr std::uint16_t colourTextSegment = 0xB800;
constexpr std::uint16_t monoTextSegment = 0xB000;

void resetMemory();

} // namespace kestrel::pc
