#include "pc/memory.h"

#include "pc/keyboard.h"

#include <cstdlib>
#include <cstring>

namespace kestrel::pc {

namespace {
// calloc rather than new[](): a block this large comes from the system as
// zero pages that stay unallocated until written, so a node pays only for the
// memory its PC really uses (the BIOS data area, a video page, a few tables),
// not for the whole megabyte.
std::uint8_t* ram = static_cast<std::uint8_t*>(std::calloc(memorySize, 1));
// Whether the program may have written to `ram` since it came from calloc.
bool written = false;

bool isKeyboardFlags(std::uint16_t segment, std::uint16_t offset) {
    return linear(segment, offset) == linear(bda::segment, bda::keyboardFlags);
}
} // namespace

std::uint8_t* memory() {
    written = true; // a pointer handed out may be written through
    return ram;
}

std::uint8_t peekByte(std::uint16_t segment, std::uint16_t offset) {
    if (isKeyboardFlags(segment, offset)) refreshKeyboardFlags();
    return ram[linear(segment, offset)];
}
void pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    written = true;
    ram[linear(segment, offset)] = value;
}
std::uint16_t peekWord(std::uint16_t segment, std::uint16_t offset) {
    std::uint32_t a = linear(segment, offset);
    return static_cast<std::uint16_t>(ram[a] | (ram[a + 1] << 8));
}
void pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    std::uint32_t a = linear(segment, offset);
    written = true;
    ram[a] = static_cast<std::uint8_t>(value);
    ram[a + 1] = static_cast<std::uint8_t>(value >> 8);
}

void resetMemory() {
    // The first reset finds the memory as calloc left it; clearing it again
    // would touch every page.
    if (written) std::memset(ram, 0, memorySize);
    written = false;
}

} // namespace kestrel::pc
