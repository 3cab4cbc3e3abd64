// The four 8250 UARTs of the PC (COM1..COM4 at 3F8h, 2F8h, 3E8h, 2E8h on
// IRQ 4, 3, 4, 3), each wired to the host line of its port.
//
// Receiving: while DTR is raised and the receive buffer register is free, the
// chip takes the next byte the host line offers, one byte at each tick of the
// devices (every idle point and every keyboard poll), so a burst from the
// caller waits in the host rather than overrunning the chip.
// Sending: a byte written to THR goes to the host line at once, unless the
// line already holds `lineOutputLimit` unsent bytes; then THR stays full until
// the line has room again.
#pragma once

#include "host/host.h"

#include <cstddef>
#include <cstdint>

namespace kestrel::pc {

// Bytes a host line may hold unsent before THR stops emptying.
using host::lineOutputLimit;

// Register offsets from a port's base address.
namespace uartReg {
constexpr std::uint16_t rbr = 0, thr = 0, dll = 0, ier = 1, dlm = 1, iir = 2, fcr = 2, lcr = 3,
                        mcr = 4, lsr = 5, msr = 6, scr = 7;
} // namespace uartReg

// A byte that reaches the receiver of COMn (1-based) at this moment, whether
// or not the program has read the last one (an overrun then, as on the chip).
void serialArrive(int com, std::uint8_t byte);
// The bit rate the divisor latch of COMn selects (115200 / divisor; 0 when
// the divisor is 0).
std::uint32_t serialRate(int com);
// The chip's interrupt output for COMn (before the OUT2 gate).
bool serialInterruptPending(int com);

void resetSerial();

} // namespace kestrel::pc
