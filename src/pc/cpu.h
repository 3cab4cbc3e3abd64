// The processor as the door's code sees it: registers for software
// interrupts, the interrupt flag, port I/O, the interrupt vector table and the
// master 8259 interrupt controller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::pc {

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0, ds = 0, es = 0;
    std::uint16_t flags = 0;

    static constexpr std::uint16_t carryFlag = 0x0001;
    static constexpr std::uint16_t zeroFlag = 0x0040;

    static constexpr std::uint8_t hi(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
    static constexpr std::uint8_t lo(std::uint16_t r) { return static_cast<std::uint8_t>(r); }
    static constexpr void setHi(std::uint16_t& r, std::uint8_t v) {
        r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
    }
    static constexpr void setLo(std::uint16_t& r, std::uint8_t v) {
        r = static_cast<std::uint16_t>((r & 0xFF00) | v);
    }
    constexpr std::uint8_t ah() const { return hi(ax); }
    constexpr std::uint8_t al() const { return lo(ax); }
    constexpr std::uint8_t bh() const { return hi(bx); }
    constexpr std::uint8_t bl() const { return lo(bx); }
    constexpr std::uint8_t ch() const { return hi(cx); }
    constexpr std::uint8_t cl() const { return lo(cx); }
    constexpr std::uint8_t dh() const { return hi(dx); }
    constexpr std::uint8_t dl() const { return lo(dx); }
    constexpr void setAh(std::uint8_t v) { setHi(ax, v); }
    constexpr void setAl(std::uint8_t v) { setLo(ax, v); }
    constexpr void setBh(std::uint8_t v) { setHi(bx, v); }
    constexpr void setBl(std::uint8_t v) { setLo(bx, v); }
    constexpr void setCh(std::uint8_t v) { setHi(cx, v); }
    constexpr void setCl(std::uint8_t v) { setLo(cx, v); }
    constexpr void setDh(std::uint8_t v) { setHi(dx, v); }
    constexpr void setDl(std::uint8_t v) { setLo(dx, v); }
    constexpr bool carry() const { return (flags & carryFlag) != 0; }
    constexpr bool zero() const { return (flags & zeroFlag) != 0; }
    constexpr void setCarry(bool on) {
        flags = static_cast<std::uint16_t>(on ? (flags | carryFlag) : (flags & ~carryFlag));
    }
    constexpr void setZero(bool on) {
        flags = static_cast<std::uint16_t>(on ? (flags | zeroFlag) : (flags & ~zeroFlag));
    }
};

// An interrupt vector: the routine that INT n (or hardware line n - 8) runs.
// Hardware interrupt handlers get a scratch register set.
using Vector = void (*)(Registers&);

Vector getVector(std::uint8_t n);
void setVector(std::uint8_t n, Vector routine);
// The whole vector table, to be put back later (SwapVectors): each vector as
// its routine's number in the list of routines ever set, two bytes where a
// pointer would take eight.
using VectorTable = std::array<std::uint16_t, 256>;
void saveVectors(VectorTable& into);
// Each vector takes the routine `other` holds for it, and `other` the one the
// vector had.
void exchangeVectors(VectorTable& other);

// A device on the I/O bus. `tick` is offered whenever the program idles or
// reaches a safe point, so the device can move data to and from the host.
struct PortDevice {
    virtual ~PortDevice() = default;
    virtual std::uint8_t in(std::uint16_t port) = 0;
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;
    virtual void tick() {}
};
// What a read of one port gives and what a write to it does. A device whose
// registers the program reads for every byte (the 8250) gives each register
// routines of its own, so an access is one call through the port's table
// entry with no decoding of the address and no virtual dispatch.
using PortReader = std::uint8_t (*)(PortDevice* device, std::uint16_t port);
using PortWriter = void (*)(PortDevice* device, std::uint16_t port, std::uint8_t value);
struct PortRoutines {
    PortReader read;
    PortWriter write;
};
// Gives the ports first..last to a device, reached through its in and out.
// Later attachments take precedence.
void attachPorts(std::uint16_t first, std::uint16_t last, PortDevice* device);
// The same with routines[i] serving port first + i (last - first + 1 of them,
// living as long as the attachment).
void attachRegisters(std::uint16_t first, std::uint16_t last, PortDevice* device,
                     const PortRoutines* routines);
void detachDevice(PortDevice* device);
void tickDevices();
// What an access to the port reaches now: the routines and device of the
// newest attachment that covers it (the open bus when none does). A device
// attached over others can pass accesses on through this.
struct PortBound {
    PortReader read;
    PortWriter write;
    PortDevice* device;
};
PortBound portBoundTo(std::uint16_t port);

struct PicState {
    std::uint8_t request = 0;   // IRR
    std::uint8_t inService = 0; // ISR
    std::uint8_t mask = 0xB8;   // IMR as the BIOS leaves it: lines 3, 4, 5 and 7 masked
    std::uint8_t levels = 0;    // current level of each input line
};
const PicState& pic();

// Delivers pending hardware interrupts when the flag is set: the highest
// priority request that is unmasked and not blocked by a line in service.
void deliverInterrupts();

namespace detail {

struct PortRange {
    std::uint16_t first, last;
    PortDevice* device;
    const PortRoutines* routines; // nullptr: the device's in and out
};

// The processor's state. It is visible here only so that port I/O and the
// interrupt flag, which the serial driver uses several times per byte, are
// inline; nothing outside cpu.h and cpu.cpp touches it.
// Every routine ever set in a vector, once each, in the order first set;
// entry 0 is the empty routine. A program sets a few (the BIOS and DOS
// services, a serial driver's handler), so a vector is a 16-bit number into
// this list: the table of 256 takes 512 bytes, not 2 KiB of pointers. The
// list only grows, so a saved table stays valid across resets.
extern std::vector<Vector> vectorRoutines;

struct CpuState {
    VectorTable vectors{}; // numbers into vectorRoutines; 0: no service
    bool interruptFlag = true;
    // The lines the processor would take now: the unmasked ones while the
    // flag is set, none while it is clear. Kept in step with the flag and
    // the mask, so "is an interrupt due" is one AND with the request bits.
    std::uint8_t accepted = static_cast<std::uint8_t>(~PicState{}.mask);
    PicState pic;
    int deliveryDepth = 0;
    std::vector<PortRange> ports;
    bool activity = false;
    unsigned emptyPolls = 0;
    std::optional<std::uint64_t> wakeAt; // see setWakeAt
    unsigned idleCalls = 0;
    bool keyboardPolled = false; // an empty keyboard poll since idle() last looked
};
extern CpuState cpu;

// Each port's routines, as an index into a small table of bindings (one per
// register of a device that gives routines, one per attachment otherwise),
// the newest attachment where ranges overlap; kept in step with `cpu.ports`
// when a device attaches or detaches, so an access is a byte load, two loads
// from one binding and a call, with no test. A binding holds its routines
// and its device side by side, so the bindings in use are one short run of
// memory. A PC's devices use some 40 (8 registers for each of four 8250s);
// a full table is compacted when a device attaches. Binding 0 is the open
// bus. The port index is zeroed memory of its own (not a 64 KiB run of zeros
// in the program file), so only the pages of ports in use are ever written;
// it lives outside the state that a reset replaces, and a reset clears only
// the addresses in use.
constexpr std::size_t bindingCapacity = 64;
struct PortBinding {
    PortReader read;
    PortWriter write;
    PortDevice* device;
};
using PortBus = std::array<PortBinding, bindingCapacity>;
extern PortBus bus;
// Each port's binding. The ports of a PC's devices all lie below 400h, so
// the index's first kilobyte is all of it a node writes. A GCC build places it after
// all other zeroed state (the large-data section that follows it), so its
// unwritten 63 KiB never stand between pages of state that is written, and
// aligned to a kilobyte, so the ports in use lie within one page.
alignas(1024) extern std::array<std::uint8_t, 0x10000> portOwner;

// Only an unmasked request can be delivered; most accesses raise none.
inline bool deliverable() {
    return (cpu.pic.request & cpu.accepted) != 0;
}
// deliverInterrupts() once deliverable() holds.
void deliverPending();

} // namespace detail

// Software interrupt: runs the routine in vector n with the given registers.
// Inline: the FOSSIL path takes one for every byte sent.
inline void intr(std::uint8_t n, Registers& regs) {
    detail::vectorRoutines[detail::cpu.vectors[n]](regs);
}

// The master 8259's request lines 0 to 7. A device drives its line's level;
// a rising edge sets the request bit (edge-triggered, as a PC programs it).
// `driveIrqLine` takes the line as its bit in the 8259's registers.
inline void driveIrqLine(std::uint8_t bit, bool level) {
    PicState& pic = detail::cpu.pic;
    if (level) {
        if (!(pic.levels & bit)) pic.request |= bit;
        pic.levels |= bit;
    } else {
        // The 8259 needs the input still high when it acknowledges an edge; a
        // request whose line fell before it was taken is gone.
        pic.levels = static_cast<std::uint8_t>(pic.levels & ~bit);
        pic.request = static_cast<std::uint8_t>(pic.request & ~bit);
    }
}
inline void setIrqLine(int line, bool level) {
    if (line < 0 || line > 7) return;
    driveIrqLine(static_cast<std::uint8_t>(1u << line), level);
}

// CLI and STI. Enabling interrupts is a safe point: pending hardware
// interrupts are delivered at once.
inline void disableInterrupts() {
    detail::cpu.interruptFlag = false;
    detail::cpu.accepted = 0;
}
inline void enableInterrupts() {
    detail::cpu.interruptFlag = true;
    detail::cpu.accepted = static_cast<std::uint8_t>(~detail::cpu.pic.mask);
    if (detail::deliverable()) detail::deliverPending();
}
inline bool interruptsEnabled() {
    return detail::cpu.interruptFlag;
}

// Port I/O, dispatched to the device that owns the port. A port that no device
// owns reads as FFh and ignores writes (an open ISA bus). A port write is a
// safe point.
inline std::uint8_t inPort(std::uint16_t port) {
    std::size_t b = detail::portOwner[port];
    const detail::PortBinding& to = detail::bus[b];
    return to.read(to.device, port);
}
inline void outPort(std::uint16_t port, std::uint8_t value) {
    std::size_t b = detail::portOwner[port];
    const detail::PortBinding& to = detail::bus[b];
    to.write(to.device, port, value);
    if (detail::deliverable()) detail::deliverPending();
}

// Busy-wait point: devices move data, interrupts are delivered, and the host
// may sleep briefly when nothing is happening.
void idle();

// Marks that input arrived (a key, a received byte), so the idle policy does
// not put the program to sleep while it has work.
void noteActivity();
// One keyboard poll that found nothing. After a run of such polls with no
// activity the host sleeps until input arrives or something else is due (the
// program's wake-up time, a held-back redraw, a deadline of the host's own).
void emptyPoll();
// The host's monotonic time at which the waiting program next has timed work
// to do (a clock it shows changes, a limit runs out); nothing: only input
// matters. A time that has passed keeps the polls from sleeping until the
// program sets the next one, so it must be cleared when the wait ends.
void setWakeAt(std::optional<std::uint64_t> atMs);
std::optional<std::uint64_t> wakeAt();
// The host's monotonic time, in milliseconds.
std::uint64_t monotonicMs();

void resetCpu();

} // namespace kestrel::pc
