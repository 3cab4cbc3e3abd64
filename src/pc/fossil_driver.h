// The resident FOSSIL serial driver on INT 14h. Its ports 0..3 are the host
// lines of COM1..COM4; a port with no line wired does not answer the
// initialisation with the signature. The driver's buffers are the host
// line's: it sends straight into the line and receives from it.
#pragma once

#include "pc/cpu.h"

#include <cstdint>

namespace kestrel::pc {

constexpr std::uint16_t fossilSignature = 0x1954;

// Line-status bits in AH and modem-status bits in AL of the status call.
namespace fossilStatus {
constexpr std::uint8_t dataReady = 0x01, overrun = 0x02, roomInBuffer = 0x20, bufferEmpty = 0x40;
constexpr std::uint8_t alwaysSet = 0x08, carrier = 0x80;
} // namespace fossilStatus

void fossilServices(Registers& regs);
void resetFossilDriver();

} // namespace kestrel::pc
