/*
 * Sends each port operation to one of two drivers, chosen by driverKind at every call. Choose the
 * driver first, then openPort, then setBaudRate, because the UART side ignores line settings on a
 * closed port. Changing the driver while a port is open would send closePort to the wrong one.
 */
#include "comm/port.h"

#include "comm/fossil.h"
#include "comm/uart.h"

namespace kestrel::comm {

PortState port;

namespace {

bool viaFossil() {
    return port.driverKind == driver::fossil;
}

// The UART driver numbers ports in 8 bits: the low byte of currentPort.
std::uint8_t uartPort() {
    // Port 257 would become 1 here.
    return static_cast<std::uint8_t>(port.currentPort);
}

} // namespace

void useFossilDriver() {
    port.driverKind = driver::fossil;
}
void useInternalDriver() {
    port.driverKind = driver::internal;
}

void openPort(std::uint16_t portNumber) {
    port.currentPort = portNumber;
    if (viaFossil()) {
        // Runs before fossilPort changes, so it releases the port used until now.
        fossilDeinit();
        // Port 0 gives FFFFh: the 16-bit subtraction wraps on purpose.
        fossil.fossilPort = static_cast<std::uint16_t>(portNumber - 1);
        port.portOpened = fossilInit();
    } else {
        // uartOpen refuses a port that is already open, so reopening needs this close.
        uartCloseAll();
        port.portOpened = uartOpen(uartPort(), port.inputBufferSize, port.outputBufferSize);
    }
}

void setBaudRate(std::uint16_t rate) {
    if (viaFossil())
        fossilSetRate(rate);
    else
        uartSetLine(uartPort(), static_cast<std::int32_t>(rate), 8, 'N', 1);
}

void sendByte(std::uint8_t byte) {
    if (viaFossil())
        fossilSendByte(byte);
    else
        uartWriteByte(uartPort(), byte);
}

void sendBytes(const std::uint8_t* bytes, std::size_t count) {
    if (viaFossil()) {
        fossilSendBytes(bytes, count);
        return;
    }
    std::uint8_t p = uartPort();
    for (std::size_t i = 0; i < count; ++i)
        uartWriteByte(p, bytes[i]);
}

void receiveByte(std::uint8_t& byte) {
    // Both drivers give 0 when nothing is waiting, the same as a received zero byte; inputWaiting
    // tells them apart.
    if (viaFossil())
        (void)fossilReceiveByte(byte);
    else
        byte = uartReadByte(uartPort());
}

bool inputWaiting() {
    if (viaFossil()) return fossilDataReady();
    std::uint8_t p = uartPort();
    // Guards the array index, and a closed port, whose free space of 0 would differ from inputSize
    // and look like waiting data.
    if (p < 1 || p > uartPortCount || !uart.ports[p - 1u].isOpen) return false;
    // An empty ring has all its slots free: with 2048 slots, one unread byte leaves 2047, so input
    // is waiting.
    return uartFreeSpace(p, 'I') != uart.ports[p - 1u].inputSize;
}

bool carrierDetected() {
    return viaFossil() ? fossilCarrier() : uartCarrier(uartPort());
}

void drainOutput() {
    // With FOSSIL this returns at once, without waiting.
    if (!viaFossil()) uartDrainOutput(uartPort());
}

void closePort() {
    if (viaFossil())
        fossilDeinit();
    else
        uartCloseAll();
}

} // namespace kestrel::comm
