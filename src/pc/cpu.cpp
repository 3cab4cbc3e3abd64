#include "pc/cpu.h"

#include "host/host.h"
#include "pc/screen_output.h"
#include "pc/timer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kestrel::pc {

namespace {

std::uint8_t openBusRead(PortDevice*, std::uint16_t) {
    return 0xFF;
}
void openBusWrite(PortDevice*, std::uint16_t, std::uint8_t) {}
std::uint8_t deviceRead(PortDevice* d, std::uint16_t port) {
    return d->in(port);
}
void deviceWrite(PortDevice* d, std::uint16_t port, std::uint8_t value) {
    d->out(port, value);
}

} // namespace

namespace detail {
CpuState cpu;
std::vector<Vector> vectorRoutines;
// Constant-initialised: port I/O works before any reset.
constinit PortBus bus{{{openBusRead, openBusWrite, nullptr}}};
// GCC knows the large-data section by its name as zeroed memory, placed
// after .bss; clang (14) would store it in the file, so it keeps the index
// in .bss.
#if defined(__clang__)
alignas(1024) std::array<std::uint8_t, 0x10000> portOwner{};
#else
[[gnu::section(".lbss")]] alignas(1024) std::array<std::uint8_t, 0x10000> portOwner{};
#endif
} // namespace detail
using detail::bus;
using detail::cpu;
using detail::portOwner;
using detail::PortRange;

namespace {

void noService(Registers&) {}

// Polls in a row that run without sleeping; then the host sleeps until the
// next event or the program's wake-up time. Once that time has passed, the
// polls only look (no sleep) until the program sets the next one: a wait loop
// that does its timed work every 1000th poll reaches that poll within a few
// microseconds, and wakes once per deadline.
constexpr unsigned pollRun = 200;

// A run of polls found nothing: the screen is brought up to date and the
// host sleeps until the next thing that matters, or only looks when the
// program's wake-up time or a held-back redraw is already due. The BIOS
// tick count then moves on by the time slept.
void sleepUntilDue() {
    presentScreen(false);
    host::Host& h = host::current();
    std::optional<std::uint64_t> until = cpu.wakeAt;
    std::uint64_t now = h.clock->monotonicMs();
    // A redraw due by now was made just above; one the terminal still calls
    // due is one it cannot make (it is not drawable), and no reason to stay
    // awake.
    if (h.terminal != nullptr) {
        if (auto redraw = h.terminal->redrawDueMs();
            redraw && *redraw > now && (!until || *redraw < *until))
            until = redraw;
    }
    if (until && *until <= now)
        h.clock->waitForInput(0);
    else
        h.clock->waitUntil(until);
    refreshTimerTicks();
}

constexpr std::uint16_t picCommand = 0x20, picData = 0x21;

struct Pic8259 final : PortDevice {
    bool readInService = false; // OCW3 read register select; IRR after power-on

    static Pic8259& of(PortDevice* d) { return *static_cast<Pic8259*>(d); }
    static std::uint8_t readCommand(PortDevice* d, std::uint16_t) {
        return of(d).readInService ? cpu.pic.inService : cpu.pic.request;
    }
    static std::uint8_t readData(PortDevice*, std::uint16_t) { return cpu.pic.mask; }
    static void writeCommand(PortDevice* d, std::uint16_t, std::uint8_t value) {
        if (value == 0x20) { // non-specific EOI: the highest priority line in service
            // Clearing the lowest set bit clears the highest priority line.
            cpu.pic.inService =
                static_cast<std::uint8_t>(cpu.pic.inService & (cpu.pic.inService - 1u));
        } else if ((value & 0x18) == 0x08) { // OCW3: bit 1 set selects the register read at 20h
            if (value & 0x02) of(d).readInService = (value & 0x01) != 0;
        } else if ((value & 0xE0) == 0x60) { // specific EOI
            cpu.pic.inService = static_cast<std::uint8_t>(cpu.pic.inService & ~(1u << (value & 7)));
        }
    }
    static void writeData(PortDevice*, std::uint16_t, std::uint8_t value) {
        cpu.pic.mask = value;
        cpu.accepted = cpu.interruptFlag ? static_cast<std::uint8_t>(~value) : 0;
    }
    static constexpr PortRoutines registers[2] = {{readCommand, writeCommand},
                                                  {readData, writeData}};

    std::uint8_t in(std::uint16_t port) override {
        return registers[port - picCommand].read(this, port);
    }
    void out(std::uint16_t port, std::uint8_t value) override {
        registers[port - picCommand].write(this, port, value);
    }
};
Pic8259 pic8259;

} // namespace

namespace {
using detail::vectorRoutines;

void knowNoService() {
    if (vectorRoutines.empty()) {
        vectorRoutines.reserve(16);
        vectorRoutines.push_back(noService);
    }
}
// The routine's number in the list, added when it is new.
std::uint16_t routineNumber(Vector routine) {
    knowNoService();
    if (routine == nullptr) return 0;
    auto known = std::find(vectorRoutines.begin(), vectorRoutines.end(), routine);
    if (known != vectorRoutines.end())
        return static_cast<std::uint16_t>(known - vectorRoutines.begin());
    // A program has far fewer functions than this; more would mean a fault.
    if (vectorRoutines.size() > 0xFFFF) std::abort();
    vectorRoutines.push_back(routine);
    return static_cast<std::uint16_t>(vectorRoutines.size() - 1);
}
} // namespace

Vector getVector(std::uint8_t n) {
    knowNoService();
    return vectorRoutines[cpu.vectors[n]];
}
void setVector(std::uint8_t n, Vector routine) {
    cpu.vectors[n] = routineNumber(routine);
}
void saveVectors(VectorTable& into) {
    into = cpu.vectors;
}
void exchangeVectors(VectorTable& other) {
    std::swap(cpu.vectors, other);
}

namespace {

std::size_t bindingsInUse = 1; // binding 0, the open bus, always

// Gives the range's ports bindings, all of them or (`onlyFree`) those no
// newer attachment holds; false when the table has no room left.
bool mapRange(const PortRange& r, bool onlyFree) {
    std::size_t shared = 0; // the one binding of a device reached through in and out
    for (std::uint32_t p = r.first; p <= r.last; ++p) {
        if (onlyFree && portOwner[p] != 0) continue;
        std::size_t at = shared;
        if (at == 0) {
            if (bindingsInUse == detail::bindingCapacity) return false;
            at = bindingsInUse++;
            if (r.routines != nullptr) {
                const PortRoutines& own = r.routines[p - r.first];
                bus[at] = {own.read, own.write, r.device};
            } else {
                bus[at] = {deviceRead, deviceWrite, r.device};
                shared = at;
            }
        }
        portOwner[p] = static_cast<std::uint8_t>(at);
    }
    return true;
}
// Only the addresses of the ranges change: a device owns a few ports, and a
// reset of the machine for every fuzz input must not walk the whole index.
void unmapAll() {
    for (const PortRange& r : cpu.ports)
        for (std::uint32_t p = r.first; p <= r.last; ++p)
            portOwner[p] = 0;
    bindingsInUse = 1;
}
// Binds every attachment again, newest first, each on the ports no newer one
// holds: the bindings of detached or hidden ranges are free again.
void remapAll() {
    unmapAll();
    for (auto it = cpu.ports.rbegin(); it != cpu.ports.rend(); ++it)
        if (!mapRange(*it, true)) return; // more registers in use than a PC has
}

} // namespace

void attachPorts(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    attachRegisters(first, last, device, nullptr);
}

void attachRegisters(std::uint16_t first, std::uint16_t last, PortDevice* device,
                     const PortRoutines* routines) {
    cpu.ports.push_back({first, last, device, routines});
    // The newest attachment owns the addresses; a full table of bindings is
    // compacted first (detached devices leave theirs behind).
    if (!mapRange(cpu.ports.back(), false)) remapAll();
}

void detachDevice(PortDevice* device) {
    // The freed addresses go back to the newest remaining owner, if any.
    std::vector<PortRange> kept;
    for (const PortRange& r : cpu.ports)
        if (r.device != device) kept.push_back(r);
    unmapAll();
    cpu.ports = std::move(kept);
    remapAll();
}

PortBound portBoundTo(std::uint16_t port) {
    std::size_t b = portOwner[port];
    return {bus[b].read, bus[b].write, bus[b].device};
}

void tickDevices() {
    // A device may attach or detach while ticking: index the table afresh on
    // every step instead of holding iterators into it.
    PortDevice* last = nullptr;
    for (std::size_t i = 0; i < cpu.ports.size(); ++i) {
        PortDevice* d = cpu.ports[i].device;
        if (d == last) continue;
        last = d;
        d->tick();
    }
}

const PicState& pic() {
    return cpu.pic;
}

void deliverInterrupts() {
    if (detail::deliverable()) detail::deliverPending();
}

void detail::deliverPending() {
    // One pass per interrupt taken; the usual case is one request, taken,
    // served, and none left.
    const std::uint16_t* const hardwareVectors = &cpu.vectors[0x08]; // lines 0 to 7
    for (;;) {
        // Line 0 has the highest priority. The lowest line that is either in
        // service or requesting unmasked decides: a line in service blocks
        // itself and every lower priority.
        unsigned requesting = cpu.pic.request & cpu.accepted;
        unsigned inService = cpu.pic.inService;
        // Never zero: the caller saw a request the processor accepts.
        std::size_t line = static_cast<unsigned>(__builtin_ctz(requesting | inService));
        unsigned bit = 1u << line;
        if ((inService & bit) != 0) return;
        // Deep nesting would mean a handler re-enables interrupts while its
        // own request keeps firing; the 8259's in-service bit already
        // prevents that, the depth bound is a guard against a runaway device
        // model.
        if (cpu.deliveryDepth > 8) return;
        cpu.pic.request = static_cast<std::uint8_t>(cpu.pic.request & ~bit);
        cpu.pic.inService = static_cast<std::uint8_t>(inService | bit);
        cpu.interruptFlag = false;
        cpu.accepted = 0;
        ++cpu.deliveryDepth;
        Registers scratch;
        vectorRoutines[hardwareVectors[line]](scratch);
        --cpu.deliveryDepth;
        // IRET restores the flags of the interrupted code.
        cpu.interruptFlag = true;
        cpu.accepted = static_cast<std::uint8_t>(~cpu.pic.mask);
        if (!deliverable()) return;
    }
}

void noteActivity() {
    cpu.activity = true;
    cpu.emptyPolls = 0;
}

void emptyPoll() {
    cpu.keyboardPolled = true;
    // Every poll lets the devices move data: a serial port takes its next
    // received byte here while the program waits for input.
    tickDevices();
    deliverInterrupts();
    if (cpu.activity) {
        cpu.activity = false;
        cpu.emptyPolls = 0;
        return;
    }
    if (++cpu.emptyPolls < pollRun) return;
    cpu.emptyPolls = 0;
    sleepUntilDue();
    tickDevices();
    deliverInterrupts();
}

void setWakeAt(std::optional<std::uint64_t> atMs) {
    cpu.wakeAt = atMs;
}

std::optional<std::uint64_t> wakeAt() {
    return cpu.wakeAt;
}

std::uint64_t monotonicMs() {
    return host::current().clock->monotonicMs();
}

void idle() {
    tickDevices();
    deliverInterrupts();
    // A busy wait that makes no progress still lets the host take in input
    // and hands the processor back now and then.
    // A key wait that calls here on every poll (the time-slice call) looks
    // and sleeps in its keyboard polls, at the end of each run of them: while
    // a run is counting (a keyboard poll came since the last 64 calls here),
    // this leaves the host alone.
    if (++cpu.idleCalls % 64 != 0) return;
    if (cpu.keyboardPolled) {
        cpu.keyboardPolled = false;
        return;
    }
    presentScreen(false);
    host::current().clock->waitForInput(cpu.activity ? 0 : 1);
    cpu.activity = false;
}

void resetCpu() {
    unmapAll();
    cpu = detail::CpuState{}; // every vector 0: no service
    knowNoService();
    pic8259 = Pic8259{};
    attachRegisters(picCommand, picData, &pic8259, Pic8259::registers);
}

} // namespace kestrel::pc
