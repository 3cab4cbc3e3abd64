// The keyboard BIOS (INT 16h): the type-ahead buffer of key words (scan code
// in the high byte, character in the low byte; extended keys have character
// 0) and the flag byte at 0040:0017.
#pragma once

#include <cstdint>

namespace kestrel::pc {

constexpr std::uint8_t scrollLockBit = 0x10;

void keyboardBios(struct Registers& regs); // INT 16h

// Takes in the keys the host terminal has delivered and brings the Scroll
// Lock bit of the flag byte up to date.
void pumpKeyboard();
void refreshKeyboardFlags();

// Puts a key word into the type-ahead buffer; false when it is full.
bool pushKey(std::uint16_t keyWord);
int keysBuffered();

void resetKeyboard();

} // namespace kestrel::pc
