#include "pc/cpu.h"

#include "host/host.h"
#include "pc/screen_output.h"

#include <array>
#include <bit>
#include <vector>

namespace kestrel::pc {

namespace detail {
CpuState cpu;
std::array<PortDevice*, 0x10000> portMap{};
} // namespace detail
using detail::cpu;
using detail::portMap;
using detail::PortRange;

namespace {

void noService(Registers&) {}

// Polls in a row that may run without sleeping; then the host sleeps once for
// the run's share of time, 0.9 ms a poll. A waiting door so wakes some five
// times a second (each wake-up costs far more than a poll), and a wait loop
// that does something every 1000th poll does it a little more often than once
// a second. Input ends a sleep at once, so its length costs no latency.
constexpr unsigned pollRun = 200;
constexpr std::uint32_t pollRunSleepMs = 180;

constexpr std::uint16_t picCommand = 0x20, picData = 0x21;

struct Pic8259 final : PortDevice {
    bool readInService = false; // OCW3 read register select; IRR after power-on
    std::uint8_t in(std::uint16_t port) override {
        if (port == picData) return cpu.pic.mask;
        return readInService ? cpu.pic.inService : cpu.pic.request;
    }
    void out(std::uint16_t port, std::uint8_t value) override {
        if (port == picData) {
            cpu.pic.mask = value;
            return;
        }
        if ((value & 0x18) == 0x08) { // OCW3: bit 1 set selects the register read at 20h
            if (value & 0x02) readInService = (value & 0x01) != 0;
            return;
        }
        if (value == 0x20) { // non-specific EOI: the highest priority line in service
            // Clearing the lowest set bit clears the highest priority line.
            cpu.pic.inService =
                static_cast<std::uint8_t>(cpu.pic.inService & (cpu.pic.inService - 1u));
        } else if ((value & 0xE0) == 0x60) { // specific EOI
            cpu.pic.inService = static_cast<std::uint8_t>(cpu.pic.inService & ~(1u << (value & 7)));
        }
    }
};
Pic8259 pic8259;

int nextRequest() {
    // Line 0 has the highest priority. The lowest line that is either in
    // service or requesting unmasked decides: a line in service blocks itself
    // and every lower priority.
    unsigned requesting = cpu.pic.request & ~cpu.pic.mask & 0xFFu;
    unsigned candidates = requesting | cpu.pic.inService;
    if (candidates == 0) return -1;
    int line = std::countr_zero(candidates);
    return (cpu.pic.inService & (1u << line)) ? -1 : line;
}

} // namespace

void intr(std::uint8_t n, Registers& regs) {
    cpu.vectors[n](regs);
}
Vector getVector(std::uint8_t n) {
    return cpu.vectors[n];
}
void setVector(std::uint8_t n, Vector routine) {
    cpu.vectors[n] = routine != nullptr ? routine : noService;
}

namespace {
// Only the addresses of the ranges change: a device owns a few ports of the
// 64K, and a reset of the machine for every fuzz input must not walk them all.
void mapRange(const PortRange& r) {
    for (std::uint32_t p = r.first; p <= r.last; ++p)
        portMap[p] = r.device;
}
} // namespace

void attachPorts(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    cpu.ports.push_back({first, last, device});
    mapRange(cpu.ports.back()); // the newest attachment owns the addresses
}

void detachDevice(PortDevice* device) {
    std::vector<PortRange> removed;
    std::erase_if(cpu.ports, [&](const PortRange& r) {
        if (r.device != device) return false;
        removed.push_back(r);
        return true;
    });
    // The freed addresses go back to the newest remaining owner, if any.
    for (const PortRange& r : removed)
        for (std::uint32_t p = r.first; p <= r.last; ++p)
            portMap[p] = nullptr;
    for (const PortRange& r : cpu.ports)
        for (const PortRange& gone : removed)
            if (r.first <= gone.last && gone.first <= r.last) mapRange(r);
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
    // Deep nesting would mean a handler re-enables interrupts while its own
    // request keeps firing; the 8259's in-service bit already prevents that,
    // the depth bound is a guard against a runaway device model.
    if (cpu.deliveryDepth > 8) return;
    ++cpu.deliveryDepth;
    while (cpu.interruptFlag) {
        int line = nextRequest();
        if (line < 0) break;
        std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
        cpu.pic.request = static_cast<std::uint8_t>(cpu.pic.request & ~bit);
        cpu.pic.inService |= bit;
        cpu.interruptFlag = false;
        Registers scratch;
        cpu.vectors[static_cast<std::size_t>(0x08 + line)](scratch);
        cpu.interruptFlag = true; // IRET restores the flags of the interrupted code
    }
    --cpu.deliveryDepth;
}

void noteActivity() {
    cpu.activity = true;
    cpu.emptyPolls = 0;
}

void emptyPoll() {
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
    presentScreen(false);
    host::current().clock->waitForInput(pollRunSleepMs);
    tickDevices();
    deliverInterrupts();
}

void idle() {
    tickDevices();
    deliverInterrupts();
    // A busy wait that makes no progress still lets the host take in input
    // and hands the processor back now and then.
    if (++cpu.idleCalls % 64 == 0) {
        presentScreen(false);
        host::current().clock->waitForInput(cpu.activity ? 0 : 1);
        cpu.activity = false;
    }
}

void resetCpu() {
    for (const PortRange& r : cpu.ports)
        for (std::uint32_t p = r.first; p <= r.last; ++p)
            portMap[p] = nullptr;
    cpu = detail::CpuState{};
    pic8259 = Pic8259{};
    cpu.vectors.fill(noService);
    attachPorts(picCommand, picData, &pic8259);
}

} // namespace kestrel::pc
