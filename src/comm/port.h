// Port dispatch: the one set of port operations the door calls, handed to the
// FOSSIL interface or to the door's own UART driver by `driverKind`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::comm {

// The values of PortState::driverKind.
namespace driver {
constexpr std::uint8_t fossil = 0;   // the FOSSIL interface
constexpr std::uint8_t internal = 1; // the door's own UART driver
} // namespace driver

struct PortState {
    std::uint8_t driverKind = driver::internal;
    std::uint16_t currentPort = 1; // 1 = COM1
    bool portOpened = false;
    std::uint16_t inputBufferSize = 2048;
    std::uint16_t outputBufferSize = 256;
};
extern PortState port;

void useFossilDriver();
void useInternalDriver();
void openPort(std::uint16_t portNumber);
void setBaudRate(std::uint16_t rate);
void sendByte(std::uint8_t byte);
// The bytes one after another, each exactly as sendByte sends it: one INT 14h
// call (FOSSIL) or one byte into the UART driver's ring.
void sendBytes(const std::uint8_t* bytes, std::size_t count);
void receiveByte(std::uint8_t& byte);
bool inputWaiting();
bool carrierDetected();
void drainOutput();
void closePort();

} // namespace kestrel::comm
