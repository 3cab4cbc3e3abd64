#include "pc/machine.h"

#include "host/host.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/fossil_driver.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/process.h"
#include "pc/screen_output.h"
#include "pc/serial.h"
#include "pc/speaker.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace kestrel::pc {

void reset() {
    host::Host& h = host::current();
    resetMemory();
    resetCpu();
    resetSpeaker();
    setVector(0x10, videoBios);
    setVector(0x11, equipmentList);
    setVector(0x14, fossilServices);
    setVector(0x15, systemServices);
    setVector(0x16, keyboardBios);
    setVector(0x1A, timeOfDayServices);
    setVector(0x21, dosServices);
    setVector(0x2F, multiplexServices);
    pokeWord(bda::segment, bda::equipment, 0x0023);
    // The serial ports' base addresses, COM1 first, as the BIOS lists them.
    static constexpr std::uint16_t comBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int i = 0; i < 4; ++i)
        pokeWord(bda::segment, static_cast<std::uint16_t>(2 * i), comBases[i]);
    resetVideo(h.startRows);
    resetKeyboard();
    resetConsole();
    resetDos();
    resetProcess();
    resetSerial();
    resetFossilDriver();
    resetTimer();
}

void presentScreen(bool force) {
    host::Host& h = host::current();
    if (h.terminal == nullptr) return;
    host::CursorState cur;
    cur.column = cursorColumn();
    cur.row = cursorRow();
    cur.endLine = peekByte(bda::segment, bda::cursorShape);
    cur.startLine = peekByte(bda::segment, bda::cursorShape + 1);
    // Only the low byte of the word is kept, so heights must stay below 256.
    cur.cellHeight = static_cast<std::uint8_t>(peekWord(bda::segment, bda::characterHeight));
    h.terminal->show(textMemory(), screenRows(), cur, force);
}

} // namespace kestrel::pc
