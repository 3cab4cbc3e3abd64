#include "pc/memory.h"

#include "pc/keyboard.h"

#include <cstring>
#include <memory>

namespace kestrel::pc {

namespace {
std::unique_ptr<std::uint8_t[]> ram(new std::uint8_t[memorySize]());

bool isKeyboardFlags(std::uint16_t segment, std::uint16_t offset) {
    return linear(segment, offset) == linear(bda::segment, bda::keyboardFlags);
}
} // namespace

std::uint8_t* memory() {
    return ram.get();
}

std::uint8_t peekByte(std::uint16_t segment, std::uint16_t offset) {
    if (isKeyboardFlags(segment, offset)) refreshKeyboardFlags();
    return ram[linear(segment, offset)];
}
void pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    ram[linear(segment, offset)] = value;
}
std::uint16_t peekWord(std::uint16_t segment, std::uint16_t offset) {
    std::uint32_t a = linear(segment, offset);
    return static_cast<std::uint16_t>(ram[a] | (ram[a + 1] << 8));
}
void pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    std::uint32_t a = linear(segment, offset);
    ram[a] = static_cast<std::uint8_t>(value);
    ram[a + 1] = static_cast<std::uint8_t>(value >> 8);
}

void resetMemory() {
    std::memset(ram.get(), 0, memorySize);
}

} // namespace kestrel::pc
