// Bytes from the caller through both driver paths: the UART driver fed by
// the 8250 (arriving with and without the program reading in between), and
// the FOSSIL interface. Every byte read must be the next byte sent, and
// nothing may be lost while the program keeps reading.
#include "comm/fossil.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "pc/cpu.h"
#include "pc/serial.h"
#include "support/fuzz_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace kestrel;

std::string readAll(std::size_t expect) {
    std::string got;
    for (std::size_t polls = 0; got.size() < expect && polls < expect * 64 + 64; ++polls) {
        pc::Registers r;
        r.setAh(0x01);
        pc::intr(0x16, r); // the keyboard poll lets the devices move data
        if (comm::inputWaiting()) {
            std::uint8_t b = 0;
            comm::receiveByte(b);
            got += static_cast<char>(b);
        }
    }
    return got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::uint8_t mode = data[0];

    for (bool fossil : {true, false}) {
        auto& h = fuzz::freshMachine();
        comm::port = {};
        comm::fossil = {};
        comm::uart = {};
        auto& line = h.wireLine(1 + mode % 4);
        line.send(bytes);
        if (fossil)
            comm::useFossilDriver();
        else
            comm::useInternalDriver();
        comm::openPort(static_cast<std::uint16_t>(1 + mode % 4));
        if (!comm::port.portOpened) std::abort();
        comm::setBaudRate(static_cast<std::uint16_t>(mode * 300));
        if (readAll(bytes.size()) != bytes) std::abort();
        comm::closePort();
    }

    // Bytes straight at the chip, as fast as the wire brings them: the ring
    // keeps the first ones and counts an overflow, never more than its size.
    auto& h = fuzz::freshMachine();
    (void)h;
    comm::uart = {};
    std::uint16_t ring = static_cast<std::uint16_t>(1 + mode);
    if (!comm::uartOpen(2, ring, 16)) std::abort();
    comm::uartSetLine(2, 9600, 8, 'N', 1);
    for (char c : bytes)
        pc::serialArrive(2, static_cast<std::uint8_t>(c));
    std::size_t kept = bytes.size() < ring ? bytes.size() : ring;
    if (comm::uartFreeSpace(2, 'I') != ring - kept) std::abort();
    for (std::size_t i = 0; i < kept; ++i)
        if (comm::uartReadByte(2) != static_cast<std::uint8_t>(bytes[i])) std::abort();
    if (!(comm::uart.ports[1].bufferStatus & comm::inputEmpty)) std::abort();
    comm::uartCloseAll();
    return 0;
}
