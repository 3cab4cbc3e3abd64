// The FOSSIL interface: each operation is one INT 14h call (two for
// fossilReceiveByte) with the FOSSIL port number in DX.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::comm {

struct FossilState {
    std::uint16_t fossilPort = 0; // 0 = COM1
};
extern FossilState fossil;

bool fossilInit(); // true when the driver answers with its signature 1954h
void fossilDeinit();
void fossilSetRate(std::uint16_t rate); // 8 data bits, no parity, 1 stop bit
void fossilSendByte(std::uint8_t byte);
// One function 01h call per byte, in order.
void fossilSendBytes(const std::uint8_t* bytes, std::size_t count);
// The received byte, or 0 when none was ready; true when a byte was taken.
bool fossilReceiveByte(std::uint8_t& byte);
bool fossilDataReady();
bool fossilCarrier();

// The AL value fossilSetRate loads for a rate.
std::uint8_t fossilRateCode(std::uint16_t rate);

} // namespace kestrel::comm
