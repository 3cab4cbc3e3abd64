#include "pc/keyboard.h"

#include "host/host.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/screen_output.h"

#include <array>

namespace kestrel::pc {

namespace {

// The BIOS keeps 15 keys; a host terminal delivers pastes in bursts, so the
// buffer here is larger. A key that does not fit is dropped, as the BIOS does.
constexpr std::size_t bufferKeys = 128;

struct KeyboardState {
    std::array<std::uint16_t, bufferKeys> ring{};
    std::size_t head = 0, count = 0;
};
KeyboardState kb;

bool peekKey(std::uint16_t& key) {
    pumpKeyboard();
    if (kb.count == 0) return false;
    key = kb.ring[kb.head];
    return true;
}

// Enter, as a PC keyboard gives it.
constexpr std::uint16_t enterKey = 0x1C0D;

bool keyboardAttached() {
    const host::Terminal* t = host::current().terminal;
    return t != nullptr && t->present();
}

std::uint16_t takeKey() {
    std::uint16_t key = 0;
    while (!peekKey(key)) {
        // With no local keyboard at all (a door started without a terminal),
        // a wait for a local key would never end and would hold the node: it
        // is answered with Enter, which takes the default wherever the door
        // asks the sysop something.
        if (!keyboardAttached()) return enterKey;
        emptyPoll();
    }
    kb.head = (kb.head + 1) % bufferKeys;
    --kb.count;
    return key;
}

} // namespace

bool pushKey(std::uint16_t keyWord) {
    if (kb.count == bufferKeys) return false;
    kb.ring[(kb.head + kb.count) % bufferKeys] = keyWord;
    ++kb.count;
    noteActivity();
    return true;
}

int keysBuffered() {
    return static_cast<int>(kb.count);
}

void refreshKeyboardFlags() {
    host::Host& h = host::current();
    if (h.indicators == nullptr) return;
    std::uint8_t flags = memory()[linear(bda::segment, bda::keyboardFlags)];
    flags = h.indicators->scrollLock() ? static_cast<std::uint8_t>(flags | scrollLockBit)
                                       : static_cast<std::uint8_t>(flags & ~scrollLockBit);
    memory()[linear(bda::segment, bda::keyboardFlags)] = flags;
}

void pumpKeyboard() {
    host::Host& h = host::current();
    if (h.terminal != nullptr) {
        while (kb.count < bufferKeys) {
            auto key = h.terminal->readKey();
            if (!key) break;
            pushKey(*key);
        }
    }
    refreshKeyboardFlags();
}

void keyboardBios(Registers& r) {
    std::uint16_t key = 0;
    switch (r.ah()) {
    case 0x00:
    case 0x10: r.ax = takeKey(); break;
    case 0x01:
    case 0x11:
        if (peekKey(key)) {
            r.ax = key;
            r.setZero(false);
        } else {
            r.setZero(true);
            emptyPoll();
        }
        break;
    case 0x02:
    case 0x12:
        refreshKeyboardFlags();
        r.setAl(peekByte(bda::segment, bda::keyboardFlags));
        break;
    case 0x05: // store a key word: CL character, CH scan code; AL 1 when full
        r.setAl(pushKey(static_cast<std::uint16_t>(r.cx)) ? 0 : 1);
        break;
    default: break;
    }
}

void resetKeyboard() {
    kb = KeyboardState{};
}

} // namespace kestrel::pc
