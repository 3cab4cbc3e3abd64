// The door's own interrupt-driven driver for 8250-family UARTs: two rings
// per port, one interrupt handler for every open port, no flow control and
// no FIFOs (one byte per interrupt).
#pragma once

#include "pc/cpu.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kestrel::comm {

struct UartPortEntry {
    std::uint16_t baseAddress;
    std::uint8_t interruptLine;
};
// Ports 1 to 4 (COM1..COM4) at index 0 to 3.
inline constexpr int uartPortCount = 4;
inline constexpr std::array<UartPortEntry, uartPortCount> uartPortTable{{
    {0x3F8, 4},
    {0x2F8, 3},
    {0x3E8, 4},
    {0x2E8, 3},
}};

// bufferStatus bits
inline constexpr std::uint8_t inputEmpty = 0x01;
inline constexpr std::uint8_t inputFull = 0x02;
inline constexpr std::uint8_t outputEmpty = 0x04;
inline constexpr std::uint8_t outputFull = 0x08;
inline constexpr std::uint8_t inputOverflow = 0x10;

struct UartPort {
    bool isOpen = false;
    std::unique_ptr<std::uint8_t[]> inputRing;  // inputSize bytes while open
    std::unique_ptr<std::uint8_t[]> outputRing; // outputSize bytes while open
    std::uint16_t inputWriteIndex = 0;          // written last, by the interrupt handler
    std::uint16_t outputWriteIndex = 0;         // written last, by the main line
    std::uint16_t inputReadIndex = 0;           // read last, by the main line
    std::uint16_t outputReadIndex = 0;          // sent last, by the interrupt handler
    std::uint16_t inputSize = 0;
    std::uint16_t outputSize = 0;
    std::uint8_t bufferStatus = inputEmpty | outputEmpty;
};

// The I/O addresses of the registers that the send path and the interrupt
// handler reach for every byte, worked out once from the base address rather
// than at each access.
struct UartRegisters {
    std::uint16_t data = 0;            // RBR to read, THR to write (+0)
    std::uint16_t interruptEnable = 0; // IER (+1)
    std::uint16_t identification = 0;  // IIR (+2)
    std::uint16_t lineStatus = 0;      // LSR (+5)
    std::uint16_t modemStatus = 0;     // MSR (+6)
};

// One open port as the interrupt handler visits it: its record (in
// `uart.ports`) and its register addresses, each one load from the entry.
struct UartScanEntry {
    UartPort* port = nullptr;
    UartRegisters registers;
};

struct UartState {
    std::array<UartPort, uartPortCount> ports{}; // port n at index n - 1
    // The open ports in port order, ended by an entry with no port: the
    // interrupt handler visits only these. Rebuilt at every open and close.
    std::array<UartScanEntry, uartPortCount + 1> scan{};
    // The IER found when a port was last opened; written back at close.
    std::uint8_t savedInterruptEnable = 0;
    // The vector in place before the handler, per interrupt line 1 to 4
    // (index 0 unused).
    std::array<pc::Vector, 5> savedVectors{};
};
extern UartState uart;

bool uartOpen(std::uint8_t port, std::uint16_t inputSize, std::uint16_t outputSize);
void uartClose(std::uint8_t port);
void uartCloseAll();
void uartSetLine(std::uint8_t port, std::int32_t rate, std::uint8_t dataBits, char parity,
                 std::uint8_t stopBits);
void uartWriteByte(std::uint8_t port, std::uint8_t byte);
std::uint8_t uartReadByte(std::uint8_t port);
std::uint16_t uartFreeSpace(std::uint8_t port, char ring);
void uartPurge(std::uint8_t port, char ring);
void uartDrainOutput(std::uint8_t port);
bool uartCarrier(std::uint8_t port);
void uartInterruptHandler(pc::Registers& regs);

// The divisor-latch value uartSetLine programs for a rate.
std::uint16_t uartDivisor(std::int32_t rate);

} // namespace kestrel::comm
