#include "comm/fossil.h"

#include "pc/cpu.h"

namespace kestrel::comm {

FossilState fossil;

namespace {

constexpr std::uint8_t fossilInterrupt = 0x14;

pc::Registers call(std::uint8_t function, std::uint8_t al = 0) {
    pc::Registers r;
    r.ax = static_cast<std::uint16_t>(function << 8 | al);
    r.dx = fossil.fossilPort;
    pc::intr(fossilInterrupt, r);
    return r;
}

} // namespace

std::uint8_t fossilRateCode(std::uint16_t rate) {
    // Rate code in bits 7-5; 03h adds 8 data bits, 1 stop bit, no parity.
    // Code 000 is 19200 bits per second, and every rate not listed.
    std::uint8_t code = 0;
    switch (rate) {
    case 300: code = 2; break;
    case 1200: code = 4; break;
    case 2400: code = 5; break;
    case 4800: code = 6; break;
    case 9600: code = 7; break;
    default: code = 0; break;
    }
    return static_cast<std::uint8_t>(code << 5 | 0x03);
}

bool fossilInit() {
    pc::Registers r;
    r.setAh(0x04);
    r.bx = 0x0000; // no break-flag address for the driver
    r.dx = fossil.fossilPort;
    pc::intr(fossilInterrupt, r);
    return r.ax == 0x1954;
}

void fossilDeinit() {
    call(0x05);
}

void fossilSetRate(std::uint16_t rate) {
    call(0x00, fossilRateCode(rate));
}

void fossilSendByte(std::uint8_t byte) {
    call(0x01, byte);
}

void fossilSendBytes(const std::uint8_t* bytes, std::size_t count) {
    // A loop of MOV AX, MOV DX, INT 14h: AH and AL are loaded as one word,
    // and the other registers keep what the driver left in them.
    pc::Registers r;
    for (std::size_t i = 0; i < count; ++i) {
        r.ax = static_cast<std::uint16_t>(0x0100 | bytes[i]);
        r.dx = fossil.fossilPort;
        pc::intr(fossilInterrupt, r);
    }
}

bool fossilReceiveByte(std::uint8_t& byte) {
    byte = 0;
    if ((call(0x03).ah() & 0x01) == 0) return false;
    byte = call(0x02).al();
    return true;
}

bool fossilDataReady() {
    return (call(0x03).ah() & 0x01) != 0;
}

bool fossilCarrier() {
    return (call(0x03).al() & 0x80) != 0;
}

} // namespace kestrel::comm
