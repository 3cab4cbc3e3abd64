#include "pc/fossil_driver.h"

#include "host/host.h"
#include "pc/memory.h"
#include "pc/serial.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace kestrel::pc {

namespace {

// Where the driver's identification text lives: the top of the BIOS area.
constexpr std::uint16_t identSegment = 0xF000, identOffset = 0xE000;
constexpr char identText[] = "Kestrel PC FOSSIL driver";
constexpr std::uint8_t driverRevision = 5;
constexpr std::uint8_t highestFunction = 0x1B;
// The sizes the driver reports for its buffers.
constexpr std::uint16_t inputBufferSize = 4096;
constexpr std::uint16_t outputBufferSize = 4096;

struct FossilPort {
    std::optional<std::uint8_t> lookahead; // the byte the status call already took in
    std::uint8_t format = 0x03;            // AL of the last 00h call
};

struct FossilDriverState {
    std::array<FossilPort, 4> ports{};
};
FossilDriverState driver;

host::Line* lineFor(std::uint16_t port) {
    if (port > 3) return nullptr;
    return host::current().lines[port];
}

bool dataReady(FossilPort& p, host::Line& l) {
    if (!p.lookahead) {
        p.lookahead = l.readByte();
        if (p.lookahead) noteActivity();
    }
    return p.lookahead.has_value();
}

// AH line status, AL modem status, as function 03h reports them, with data
// ready as given.
std::uint16_t statusWith(bool ready, host::Line& l) {
    std::size_t pending = l.pendingOutput();
    unsigned ah = (ready ? fossilStatus::dataReady : 0u) |
                  (pending < lineOutputLimit ? fossilStatus::roomInBuffer : 0u) |
                  (pending == 0 ? fossilStatus::bufferEmpty : 0u);
    unsigned al = fossilStatus::alwaysSet | (l.carrier() ? fossilStatus::carrier : 0u);
    return static_cast<std::uint16_t>(ah << 8 | al);
}

std::uint16_t status(FossilPort& p, host::Line& l) {
    return statusWith(dataReady(p, l), l);
}

[[gnu::noinline]] void waitForRoom(host::Line& l) {
    while (l.pendingOutput() >= lineOutputLimit && l.carrier()) {
        l.flush();
        if (l.pendingOutput() < lineOutputLimit) break;
        host::current().clock->waitForInput(1);
    }
}

// Function 01h beyond a granted slot: wait for room, queue the byte, report.
// The status after a send reports data ready only for a byte already taken
// in, so sending does not look at the input.
[[gnu::noinline]] void sendWaiting(Registers& r, FossilPort& p, host::Line& l) {
    if (l.pendingOutput() >= lineOutputLimit) waitForRoom(l);
    std::uint8_t b = r.al();
    l.write(&b, 1);
    r.ax = statusWith(p.lookahead.has_value(), l);
}

std::uint32_t rateOf(std::uint8_t format) {
    static constexpr std::uint32_t rates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    return rates[format >> 5];
}

void driverInfo(Registers& r, host::Line& l) {
    std::uint8_t info[19] = {};
    auto word = [&](int at, std::uint16_t v) {
        info[at] = static_cast<std::uint8_t>(v);
        info[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const FossilPort& p = driver.ports[r.dx];
    word(0, sizeof info);
    info[2] = driverRevision;
    info[3] = 0; // revision of this driver within the level
    word(4, identOffset);
    word(6, identSegment);
    // The text is put where the pointer leads when a program first asks for
    // it: until then the page it lives in is never touched.
    std::memcpy(farPointer(identSegment, identOffset), identText, sizeof identText);
    std::size_t in = std::min<std::size_t>(l.pendingInput(), inputBufferSize);
    std::size_t out = std::min<std::size_t>(l.pendingOutput(), outputBufferSize);
    word(8, inputBufferSize);
    word(10, static_cast<std::uint16_t>(inputBufferSize - in));
    word(12, outputBufferSize);
    word(14, static_cast<std::uint16_t>(outputBufferSize - out));
    info[16] = 80; // screen width and height of the local display
    info[17] = 25;
    info[18] = static_cast<std::uint8_t>(p.format & 0xE0); // rate code as function 00h takes it
    std::uint16_t count = std::min<std::uint16_t>(r.cx, sizeof info);
    for (std::uint16_t i = 0; i < count; ++i)
        pokeByte(r.es, static_cast<std::uint16_t>(r.di + i), info[i]);
    r.ax = count;
}

// Every function but a send that a granted slot takes.
[[gnu::noinline]] void otherServices(Registers& r) {
    host::Line* l = lineFor(r.dx);
    if (l == nullptr) {
        // Nothing is behind this port: no signature, a timed-out status.
        if (r.ah() != 0x04) r.ax = 0x8000;
        return;
    }
    FossilPort& p = driver.ports[r.dx];
    switch (r.ah()) {
    case 0x01: sendWaiting(r, p, *l); break; // send a byte, waiting for room
    case 0x00:                               // rate and line format
        p.format = r.al();
        l->setRate(rateOf(p.format));
        r.ax = status(p, *l);
        break;
    case 0x02: // receive a byte, waiting for one while the carrier holds
        while (!dataReady(p, *l)) {
            if (!l->carrier()) {
                r.ax = 0x8000;
                return;
            }
            host::current().clock->waitForInput(10);
        }
        r.ax = *p.lookahead;
        p.lookahead.reset();
        break;
    case 0x03: r.ax = status(p, *l); break;
    case 0x04: // initialise: the signature, the highest function, the revision
        r.ax = fossilSignature;
        r.setBh(driverRevision);
        r.setBl(highestFunction);
        break;
    case 0x05: // de-initialise: the line and its carrier stay as they are
        break;
    case 0x08: // wait until every byte has left
        while (l->pendingOutput() > 0 && l->carrier()) {
            l->flush();
            if (l->pendingOutput() == 0) break;
            host::current().clock->waitForInput(1);
        }
        break;
    case 0x0A: // purge the input buffer
        p.lookahead.reset();
        while (l->readByte()) {}
        break;
    case 0x0B: // send a byte if there is room: AX 1 when taken, 0 when not
        if (l->pendingOutput() >= lineOutputLimit) l->flush();
        if (l->pendingOutput() < lineOutputLimit) {
            std::uint8_t b = r.al();
            l->write(&b, 1);
            r.ax = 1;
        } else {
            r.ax = 0;
        }
        break;
    case 0x0C: // peek at the next byte: FFFFh when none is waiting
        r.ax = dataReady(p, *l) ? *p.lookahead : 0xFFFF;
        break;
    case 0x1B: driverInfo(r, *l); break;
    default: break; // functions this driver does not offer leave the registers as they are
    }
}

} // namespace

void fossilServices(Registers& r) {
    // Function 01h, a byte at a time for everything the door sends. A byte
    // the line takes into a granted slot needs no wait, and the status is
    // known without asking: room below the limit, a byte waiting to leave,
    // the carrier the line saw when it granted the run.
    // AX and DX are read once: to the compiler, the byte's store could be a
    // store into the registers.
    const std::uint16_t ax = r.ax, dx = r.dx;
    if (ax >> 8 == 0x01 && dx <= 3) {
        host::Line* l = host::current().lines[dx];
        if (l != nullptr && l->putByte(static_cast<std::uint8_t>(ax))) {
            unsigned ready = driver.ports[dx].lookahead ? fossilStatus::dataReady : 0u;
            unsigned ah = fossilStatus::roomInBuffer | ready;
            r.ax = static_cast<std::uint16_t>(ah << 8 | fossilStatus::alwaysSet |
                                              fossilStatus::carrier);
            return;
        }
    }
    otherServices(r);
}

void resetFossilDriver() {
    driver = FossilDriverState{};
}

} // namespace kestrel::pc
