// Input and the wait loop: keys from the caller's line and the local
// keyboard, with the watch over carrier, the status line and the time limit,
// and the sysop's hot keys, while the door waits.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel::session {

// The letter whose ALT combination gives a scan code, for codes 0..50; 0 for
// codes without one.
extern const std::array<char, 51> altLetterCodes;

using HotKeyHandler = void (*)();

struct InputState {
    std::array<HotKeyHandler, 26> hotKeyHandlers{}; // by letter A..Z; nullptr: none
    // Gives the rest of the time slice back to a multitasker; set by the
    // program when it found one at start-up, nullptr otherwise.
    void (*releaseTimeSlice)() = nullptr;
};
extern InputState input;

// Scan codes of the sysop's arrow keys.
constexpr std::uint8_t upArrowCode = 72;
constexpr std::uint8_t downArrowCode = 80;

// A byte from the caller when one is waiting (the argument is left alone
// otherwise). Callers test localMode.
bool remoteCharIn(std::uint8_t& c);
// A key is available now from either side (a pushed-back key not counted).
bool keyWaiting();
// Drops every key that has arrived from either side and the pushed-back key:
// what follows answers a prompt written after this.
void discardTypeAhead();
// Runs the hot key of an extended code and sets the code to 0; other codes
// are left alone.
void runHotKey(std::uint8_t& code);
// Waits for a key from either side, watching carrier, status line and time
// limit meanwhile. Never gives 0.
void pollForKey(std::uint8_t& key);
// The door's wait for a key: pushed-back keys and the cursor sequences of the
// caller's terminal (ESC [ A..D give 5, 24, 4, 19). Never gives 0 or 1.
void doorGetKey(std::uint8_t& key);

} // namespace kestrel::session
