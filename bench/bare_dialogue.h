// A reference for the own driver's send figure: the same register dialogue
// for every byte (IER read and write in the main line; in the interrupt IIR,
// THR, MSR, IER read and write, IIR again and the EOI), each access through a
// port table and an indirect call, and one interrupt delivered per byte, with
// the least state that dialogue needs: one chip, no OUT2 gate, no partner on
// the line, no host line, no checks of port numbers. The door's path does all
// of this and more, so its figure stays below this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::bench::bare {

using Reader = std::uint8_t (*)(void*, std::uint16_t);
using Writer = void (*)(void*, std::uint16_t, std::uint8_t);

struct Chip {
    std::uint8_t ier = 0x0D, conditions = 0, output = 0;
    std::uint8_t* sent = nullptr; // where THR's bytes go
};
struct Machine {
    Reader readers[8]{};
    Writer writers[8]{};
    void* devices[8]{};
    std::uint8_t owner[0x400]{};
    std::uint8_t request = 0, inService = 0, accepted = 0x10; // only IRQ 4 unmasked
    Chip chip;
    std::uint8_t ring[256]{};
    std::uint16_t readIndex = 0, writeIndex = 0;
    std::uint8_t status = 0x04; // output empty
};
inline Machine m;

constexpr std::uint16_t base = 0x3F8;
constexpr std::uint8_t irq4 = 0x10, transmit = 0x02, outputEmpty = 0x04, outputFull = 0x08;

void handler();

[[gnu::noinline]] inline void deliver() {
    for (;;) {
        unsigned bit = 1u << __builtin_ctz((m.request & m.accepted) | m.inService);
        if (m.inService & bit) return;
        m.request = static_cast<std::uint8_t>(m.request & ~bit);
        m.inService = static_cast<std::uint8_t>(m.inService | bit);
        m.accepted = 0;
        handler();
        m.accepted = irq4;
        if (!(m.request & m.accepted)) return;
    }
}
inline std::uint8_t in(std::uint16_t port) {
    std::size_t b = m.owner[port];
    return m.readers[b](m.devices[b], port);
}
inline void out(std::uint16_t port, std::uint8_t value) {
    std::size_t b = m.owner[port];
    m.writers[b](m.devices[b], port, value);
    if (m.request & m.accepted) deliver();
}

inline Chip& of(void* d) {
    return *static_cast<Chip*>(d);
}
inline void drive(Chip& c, bool high) {
    if (high == (c.output != 0)) return;
    c.output = high;
    if (high)
        m.request |= irq4;
    else
        m.request = static_cast<std::uint8_t>(m.request & ~irq4);
}
inline std::uint8_t readIer(void* d, std::uint16_t) {
    return of(d).ier;
}
inline void writeIer(void* d, std::uint16_t, std::uint8_t v) {
    Chip& c = of(d);
    auto now = static_cast<std::uint8_t>(v & 0x0F);
    std::uint8_t k = c.conditions;
    if (!(now & transmit))
        k = static_cast<std::uint8_t>(k & ~transmit);
    else if (!(c.ier & transmit))
        k |= transmit;
    c.conditions = k;
    c.ier = now;
    drive(c, (k & now) != 0);
}
inline std::uint8_t readIir(void* d, std::uint16_t) {
    Chip& c = of(d);
    auto active = static_cast<std::uint8_t>(c.conditions & c.ier);
    if (!(active & transmit)) return 0x01;
    c.conditions = static_cast<std::uint8_t>(c.conditions & ~transmit);
    drive(c, false);
    return 0x02;
}
inline void writeThr(void* d, std::uint16_t, std::uint8_t v) {
    Chip& c = of(d);
    *c.sent++ = v;
    c.conditions |= transmit;
    if (c.ier & transmit) drive(c, true);
}
inline std::uint8_t readMsr(void*, std::uint16_t) {
    return 0xB0;
}
inline void writeEoi(void*, std::uint16_t, std::uint8_t) {
    m.inService = static_cast<std::uint8_t>(m.inService & (m.inService - 1u));
}
inline std::uint8_t readNothing(void*, std::uint16_t) {
    return 0xFF;
}
inline void writeNothing(void*, std::uint16_t, std::uint8_t) {}

inline void handler() {
    for (;;) {
        if (in(base + 2) & 0x01) break;
        if (!(m.status & outputEmpty)) {
            auto r = static_cast<std::uint16_t>(m.readIndex + 1 == 256 ? 0 : m.readIndex + 1);
            m.readIndex = r;
            if (r == m.writeIndex) m.status |= outputEmpty;
            m.status = static_cast<std::uint8_t>(m.status & ~outputFull);
            out(base, m.ring[r]);
        }
        (void)in(base + 6);
        std::uint8_t v = in(base + 1);
        v = (m.status & outputEmpty) ? static_cast<std::uint8_t>(v & ~transmit) : (v | transmit);
        out(base + 1, v);
    }
    out(0x20, 0x20);
}

[[gnu::noinline]] inline void sendByte(std::uint8_t byte) {
    m.accepted = 0;
    auto w = static_cast<std::uint16_t>(m.writeIndex + 1 == 256 ? 0 : m.writeIndex + 1);
    m.writeIndex = w;
    m.ring[w] = byte;
    auto s = static_cast<std::uint8_t>(m.status & ~outputEmpty);
    if (w == m.readIndex) s |= outputFull;
    m.status = s;
    out(base + 1, static_cast<std::uint8_t>(in(base + 1) | transmit));
    m.accepted = irq4;
    if (m.request & m.accepted) deliver();
}

// Wires the ports and sends `data` into `sink` (as large); false when a byte
// went astray.
inline bool send(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& sink) {
    m = Machine{};
    m.readers[0] = readNothing;
    m.writers[0] = writeNothing;
    std::size_t next = 1;
    auto bind = [&](std::uint16_t port, Reader r, Writer w, void* device) {
        m.readers[next] = r;
        m.writers[next] = w;
        m.devices[next] = device;
        m.owner[port] = static_cast<std::uint8_t>(next++);
    };
    bind(base, readNothing, writeThr, &m.chip);
    bind(base + 1, readIer, writeIer, &m.chip);
    bind(base + 2, readIir, writeNothing, &m.chip);
    bind(base + 6, readMsr, writeNothing, &m.chip);
    bind(0x20, readNothing, writeEoi, nullptr);
    m.chip.sent = sink.data();
    for (std::uint8_t b : data)
        sendByte(b);
    return m.chip.sent == sink.data() + data.size() && sink == data;
}

} // namespace kestrel::bench::bare
