#include "comm/uart.h"

#include <algorithm>

namespace kestrel::comm {

UartState uart;

namespace {

// Register offsets from the base address. THR is written where RBR is read.
constexpr std::uint16_t rbr = 0, dll = 0, ier = 1, dlm = 1, iir = 2, fcr = 2, lcr = 3, mcr = 4,
                        lsr = 5, msr = 6;
constexpr std::uint16_t picCommand = 0x20, picMask = 0x21;
constexpr std::uint8_t endOfInterrupt = 0x20;
constexpr std::uint8_t ierTransmit = 0x02;

constexpr UartRegisters registersAt(std::uint16_t base) {
    return {static_cast<std::uint16_t>(base + rbr), static_cast<std::uint16_t>(base + ier),
            static_cast<std::uint16_t>(base + iir), static_cast<std::uint16_t>(base + lsr),
            static_cast<std::uint16_t>(base + msr)};
}
// Port n's registers at index n - 1.
constexpr std::array<UartRegisters, uartPortCount> portRegisters{
    registersAt(uartPortTable[0].baseAddress), registersAt(uartPortTable[1].baseAddress),
    registersAt(uartPortTable[2].baseAddress), registersAt(uartPortTable[3].baseAddress)};

bool inRange(std::uint8_t port) {
    return port >= 1 && port <= uartPortCount;
}
UartPort& portAt(std::uint8_t port) {
    return uart.ports[port - 1u];
}
std::uint16_t baseOf(std::uint8_t port) {
    return uartPortTable[port - 1u].baseAddress;
}
std::uint8_t lineOf(std::uint8_t port) {
    return uartPortTable[port - 1u].interruptLine;
}
std::uint8_t vectorOf(std::uint8_t line) {
    return static_cast<std::uint8_t>(0x08 + line);
}

void discard(std::uint16_t port) {
    (void)pc::inPort(port);
}

void clearStaleConditions(std::uint16_t base) {
    discard(base + msr);
    discard(base + lsr);
    discard(base + rbr);
    discard(base + iir);
}

void setMaskBit(std::uint8_t line, bool masked) {
    std::uint8_t m = pc::inPort(picMask);
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    m = masked ? static_cast<std::uint8_t>(m | bit) : static_cast<std::uint8_t>(m & ~bit);
    pc::outPort(picMask, m);
    discard(picMask); // a read after the write lets the controller settle
}

// The slot after `index` in a ring of `size` slots. A compare, not a
// division: this runs twice for every byte sent or received.
std::uint16_t advance(std::uint16_t index, std::uint16_t size) {
    std::uint16_t next = static_cast<std::uint16_t>(index + 1);
    return next >= size ? 0 : next;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Interrupt side: a new transmit-empty edge after the other conditions, by
// turning the transmit interrupt off and on again.
void rearmTransmit(const UartRegisters& r) {
    std::uint8_t v = pc::inPort(r.interruptEnable);
    pc::outPort(r.interruptEnable, static_cast<std::uint8_t>(v & ~ierTransmit));
    pc::outPort(r.interruptEnable, v);
}

// Modem status, and the end of every transmit-empty service: reading MSR
// clears the condition; the transmit interrupt stays on while bytes remain.
// The addresses are read from the entry again after each port call rather
// than kept, so that they need no register of their own across the calls.
[[gnu::always_inline]] inline void modemStatusStep(const UartScanEntry& e) {
    discard(e.registers.modemStatus);
    std::uint8_t v = pc::inPort(e.registers.interruptEnable);
    if (e.port->bufferStatus & outputEmpty)
        v = static_cast<std::uint8_t>(v & ~ierTransmit);
    else
        v |= ierTransmit;
    pc::outPort(e.registers.interruptEnable, v);
}

// Transmitter holding register empty: once for every byte sent. Every access
// after a port call reaches the port's record and register addresses through
// the entry, which is all the handler keeps in a register across its calls.
[[gnu::always_inline]] inline void serveTransmit(const UartScanEntry& e) {
    UartPort& p = *e.port;
    std::uint8_t status = p.bufferStatus;
    if (!(status & outputEmpty)) {
        std::uint16_t r = advance(p.outputReadIndex, p.outputSize);
        p.outputReadIndex = r;
        std::uint8_t b = p.outputRing[r];
        if (r == p.outputWriteIndex) status |= outputEmpty;
        p.bufferStatus = static_cast<std::uint8_t>(status & ~outputFull);
        pc::outPort(e.registers.data, b);
    } else {
        p.bufferStatus = static_cast<std::uint8_t>(status & ~outputFull);
    }
    modemStatusStep(e);
}

// Every other condition: out of line, so the transmit path above needs no
// more registers than its own.
[[gnu::noinline]] void serveOther(const UartScanEntry& e, std::uint8_t id) {
    UartPort& p = *e.port;
    const UartRegisters& r = e.registers;
    switch (id) {
    case 0x06: // receiver line status: reading LSR clears it
        discard(r.lineStatus);
        rearmTransmit(r);
        break;
    case 0x04: { // received data
        std::uint8_t b = pc::inPort(r.data);
        p.bufferStatus = static_cast<std::uint8_t>(p.bufferStatus & ~inputEmpty);
        if (p.bufferStatus & inputFull) {
            p.bufferStatus |= inputOverflow; // the byte is dropped
        } else {
            p.inputWriteIndex = advance(p.inputWriteIndex, p.inputSize);
            p.inputRing[p.inputWriteIndex] = b;
            if (p.inputWriteIndex == p.inputReadIndex) p.bufferStatus |= inputFull;
        }
        rearmTransmit(r);
        break;
    }
    case 0x00: // modem status: reading MSR clears it
        modemStatusStep(e);
        break;
    default: break;
    }
}

// The open ports in port order, as the handler scans them.
void rebuildScan() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < uartPortCount; ++i)
        if (uart.ports[i].isOpen) uart.scan[n++] = {&uart.ports[i], portRegisters[i]};
    while (n < uart.scan.size())
        uart.scan[n++] = {};
}

} // namespace

std::uint16_t uartDivisor(std::int32_t rate) {
    std::int32_t r = std::clamp<std::int32_t>(rate, 50, 115200);
    // 115200 is 1.8432 MHz / 16: the divisor is 115200 / r, rounded, halves up.
    return static_cast<std::uint16_t>((2 * 115200 + r) / (2 * r));
}

bool uartOpen(std::uint8_t port, std::uint16_t inputSize, std::uint16_t outputSize) {
    if (!inRange(port) || portAt(port).isOpen) return false;
    UartPort& p = portAt(port);
    std::uint16_t base = baseOf(port);
    pc::disableInterrupts();
    uart.savedInterruptEnable = pc::inPort(base + ier);
    pc::outPort(base + ier, 0x0D); // received data, line status, modem status
    // FIFOs that another program left on would report identification values
    // the handler does not serve; with them off the chip reports only the four.
    pc::outPort(base + fcr, 0x00);
    clearStaleConditions(base);
    std::uint8_t line = lineOf(port);
    if (pc::getVector(vectorOf(line)) != uartInterruptHandler) {
        uart.savedVectors[line] = pc::getVector(vectorOf(line));
        pc::setVector(vectorOf(line), uartInterruptHandler);
        setMaskBit(line, false);
    }
    p.inputSize = inputSize;
    p.outputSize = outputSize;
    p.inputRing = std::make_unique<std::uint8_t[]>(inputSize);
    p.outputRing = std::make_unique<std::uint8_t[]>(outputSize);
    p.isOpen = true;
    rebuildScan();
    pc::enableInterrupts();
    return true;
}

void uartClose(std::uint8_t port) {
    if (!inRange(port) || !portAt(port).isOpen) return;
    UartPort& p = portAt(port);
    std::uint16_t base = baseOf(port);
    pc::disableInterrupts();
    pc::outPort(base + ier, uart.savedInterruptEnable);
    p.isOpen = false;
    rebuildScan();
    std::uint8_t line = lineOf(port);
    bool shared = false;
    for (std::uint8_t other = 1; other <= uartPortCount; ++other)
        if (other != port && portAt(other).isOpen && lineOf(other) == line) shared = true;
    if (!shared) {
        setMaskBit(line, true);
        pc::setVector(vectorOf(line), uart.savedVectors[line]);
    }
    clearStaleConditions(base);
    p.inputRing.reset();
    p.outputRing.reset();
    pc::enableInterrupts();
}

void uartCloseAll() {
    for (std::uint8_t port = 1; port <= uartPortCount; ++port)
        uartClose(port);
}

void uartSetLine(std::uint8_t port, std::int32_t rate, std::uint8_t dataBits, char parity,
                 std::uint8_t stopBits) {
    if (!inRange(port) || !portAt(port).isOpen) return;
    std::uint16_t base = baseOf(port);
    pc::disableInterrupts();
    std::uint16_t divisor = uartDivisor(rate);
    std::uint8_t parityBits = 0;
    switch (upper(parity)) {
    case 'E': parityBits = 0x18; break;
    case 'O': parityBits = 0x08; break;
    case 'M': parityBits = 0x28; break;
    case 'S': parityBits = 0x38; break;
    default: parityBits = 0x00; break;
    }
    std::uint8_t stopBit = stopBits == 2 ? 0x04 : 0x00;
    std::uint8_t wordBits =
        (dataBits >= 5 && dataBits <= 8) ? static_cast<std::uint8_t>(dataBits - 5) : 3;
    discard(base + lsr);
    discard(base + rbr);
    pc::outPort(base + lcr, static_cast<std::uint8_t>(parityBits | stopBit | wordBits));
    pc::outPort(base + lcr, static_cast<std::uint8_t>(pc::inPort(base + lcr) | 0x80));
    pc::outPort(base + dll, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outPort(base + dlm, static_cast<std::uint8_t>(divisor >> 8));
    pc::outPort(base + lcr, static_cast<std::uint8_t>(pc::inPort(base + lcr) & ~0x80));
    clearStaleConditions(base);
    pc::outPort(base + mcr, 0x0B); // DTR, RTS, OUT2 (the interrupt gate); no loop-back
    uartPurge(port, 'B');
    pc::enableInterrupts();
}

namespace {

[[gnu::noinline]] void waitForRoom(const UartPort& p) {
    while (p.bufferStatus & outputFull)
        pc::idle(); // the handler makes room
}

// The byte into the transmit ring with interrupts off, then the transmit
// interrupt on (read IER, set bit 1, write it) and interrupts on again, so
// that the handler starts or goes on sending. Out of line, with the port's
// record and register addresses as arguments: the caller makes no call of its
// own and needs no saved registers, and here only the addresses live across
// the port calls.
[[gnu::noinline]] void queueAndTransmit(UartPort& p, const UartRegisters& r, std::uint8_t byte) {
    pc::disableInterrupts();
    std::uint16_t w = advance(p.outputWriteIndex, p.outputSize);
    std::uint8_t status = p.bufferStatus;
    p.outputWriteIndex = w;
    p.outputRing[w] = byte;
    status = static_cast<std::uint8_t>(status & ~outputEmpty);
    if (w == p.outputReadIndex) status |= outputFull;
    p.bufferStatus = status;
    std::uint8_t v = pc::inPort(r.interruptEnable);
    pc::outPort(r.interruptEnable, static_cast<std::uint8_t>(v | ierTransmit));
    pc::enableInterrupts();
}

[[gnu::noinline]] void writeAfterWaiting(std::size_t index, std::uint8_t byte) {
    UartPort& p = uart.ports[index];
    waitForRoom(p);
    queueAndTransmit(p, portRegisters[index], byte);
}

} // namespace

void uartWriteByte(std::uint8_t port, std::uint8_t byte) {
    std::size_t i = port - 1u; // port 0 wraps far out of range
    if (i >= uartPortCount) return;
    UartPort& p = uart.ports[i];
    if (!p.isOpen) [[unlikely]]
        return;
    if (p.bufferStatus & outputFull) [[unlikely]]
        return writeAfterWaiting(i, byte);
    queueAndTransmit(p, portRegisters[i], byte);
}

std::uint8_t uartReadByte(std::uint8_t port) {
    if (!inRange(port) || !portAt(port).isOpen) return 0;
    UartPort& p = portAt(port);
    pc::disableInterrupts();
    if (p.bufferStatus & inputEmpty) {
        pc::enableInterrupts();
        return 0;
    }
    p.inputReadIndex = advance(p.inputReadIndex, p.inputSize);
    std::uint8_t b = p.inputRing[p.inputReadIndex];
    p.bufferStatus = static_cast<std::uint8_t>(p.bufferStatus & ~(inputFull | inputOverflow));
    if (p.inputReadIndex == p.inputWriteIndex) p.bufferStatus |= inputEmpty;
    pc::enableInterrupts();
    return b;
}

std::uint16_t uartFreeSpace(std::uint8_t port, char ring) {
    if (!inRange(port) || !portAt(port).isOpen) return 0;
    const UartPort& p = portAt(port);
    std::uint16_t w = 0, r = 0, s = 0;
    std::uint8_t fullBit = 0;
    switch (upper(ring)) {
    case 'I':
        w = p.inputWriteIndex, r = p.inputReadIndex, s = p.inputSize, fullBit = inputFull;
        break;
    case 'O':
        w = p.outputWriteIndex, r = p.outputReadIndex, s = p.outputSize, fullBit = outputFull;
        break;
    default: return 0;
    }
    if (p.bufferStatus & fullBit) return 0;
    return w >= r ? static_cast<std::uint16_t>(s - (w - r)) : static_cast<std::uint16_t>(r - w);
}

void uartPurge(std::uint8_t port, char ring) {
    if (!inRange(port) || !portAt(port).isOpen) return;
    UartPort& p = portAt(port);
    std::uint16_t base = baseOf(port);
    char which = upper(ring);
    bool wasEnabled = pc::interruptsEnabled();
    pc::disableInterrupts();
    if (which == 'I' || which == 'B') {
        p.inputReadIndex = p.inputWriteIndex = 0;
        p.bufferStatus = static_cast<std::uint8_t>(p.bufferStatus & ~(inputFull | inputOverflow));
        p.bufferStatus |= inputEmpty;
        clearStaleConditions(base);
    }
    if (which == 'O' || which == 'B') {
        p.outputReadIndex = p.outputWriteIndex = 0;
        p.bufferStatus = static_cast<std::uint8_t>(p.bufferStatus & ~outputFull);
        p.bufferStatus |= outputEmpty;
        discard(base + iir);
        discard(base + msr);
        discard(base + lsr);
    }
    // uartSetLine purges with interrupts already off and turns them on itself.
    if (wasEnabled) pc::enableInterrupts();
}

void uartDrainOutput(std::uint8_t port) {
    if (!inRange(port) || !portAt(port).isOpen) return;
    const UartPort& p = portAt(port);
    std::uint16_t base = baseOf(port);
    while (!(p.bufferStatus & outputEmpty) || (pc::inPort(base + ier) & ierTransmit))
        pc::idle();
}

bool uartCarrier(std::uint8_t port) {
    if (!inRange(port)) return false;
    return (pc::inPort(baseOf(port) + msr) & 0x80) != 0; // DCD
}

void uartInterruptHandler(pc::Registers&) {
    // The emulated processor hands the handler a scratch register set, so
    // there is nothing to save and no data segment to load. Every condition
    // served starts the scan again at the first open port; the list cannot
    // be empty then, since it holds the port just served.
    const UartScanEntry* e = uart.scan.data();
    if (e->port != nullptr) {
        for (;;) {
            std::uint8_t id = pc::inPort(e->registers.identification);
            if (id & 0x01) { // nothing pending here
                if ((++e)->port == nullptr) break;
                continue;
            }
            if (id == 0x02)
                serveTransmit(*e);
            else
                serveOther(*e, id);
            e = uart.scan.data();
        }
    }
    pc::outPort(picCommand, endOfInterrupt);
}

} // namespace kestrel::comm
