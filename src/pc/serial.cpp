#include "pc/serial.h"

#include "host/host.h"
#include "pc/cpu.h"

#include <array>

namespace kestrel::pc {

namespace {

// IER bits
constexpr std::uint8_t ierReceived = 0x01, ierTransmit = 0x02, ierLineStatus = 0x04,
                       ierModemStatus = 0x08;
// LSR bits
constexpr std::uint8_t lsrDataReady = 0x01, lsrOverrun = 0x02, lsrErrors = 0x1E, lsrThrEmpty = 0x20,
                       lsrTxEmpty = 0x40;
// MCR bits
constexpr std::uint8_t mcrDtr = 0x01, mcrOut2 = 0x08;
// MSR bits
constexpr std::uint8_t msrCts = 0x10, msrDsr = 0x20, msrDcd = 0x80, msrDeltaDcd = 0x08;
constexpr std::uint8_t lcrDlab = 0x80;

struct Uart8250 final : PortDevice {
    int com = 1; // 1-based
    std::uint16_t base = 0x3F8;
    std::uint8_t irqBit = 1u << 4; // the chip's 8259 input, as its bit

    std::uint8_t rbr = 0;
    std::uint8_t thr = 0;
    bool thrFull = false;
    std::uint8_t ier = 0, lcr = 0, mcr = 0, scr = 0;
    std::uint8_t lsrBits = 0;         // data ready and the error bits; THRE and TEMT are derived
    std::uint8_t msrStatus = 0;       // upper four bits as last sampled
    std::uint8_t msrDelta = 0;        // lower four bits
    std::uint8_t dll = 0x0C, dlm = 0; // 9600 bits per second, as a BIOS sets it
    bool fifoEnabled = false;
    // The interrupt conditions present, as the IER bits that enable them:
    // data ready, the THRE latch, a line status error, a modem status change.
    // Kept up to date where each one changes, so the interrupt output is one
    // AND with IER.
    std::uint8_t conditions = 0;
    const host::Line* sampledLine = nullptr; // the line the modem status was sampled from

    host::Line* const* slot = nullptr; // the host's line slot this port is wired to
    Uart8250* partner = nullptr;       // the other chip on the same interrupt line
    bool gatedOut = false;             // the interrupt output past OUT2, as last driven
    // The last byte left THR into a slot the line granted, with no device
    // tick since: the line's carrier held for the grant, and the carrier it
    // last saw stands for the whole run, so the handler's MSR read after the
    // byte needs no question to the line. A tick asks it again.
    bool sentInGrant = false;

    host::Line* line() const { return slot != nullptr ? *slot : nullptr; }
    void setCondition(std::uint8_t bit, bool present) {
        conditions = static_cast<std::uint8_t>(present ? (conditions | bit) : (conditions & ~bit));
    }

    // Samples the modem lines; a change of DCD sets its delta bit.
    void sampleModem() {
        host::Line* l = line();
        std::uint8_t now = 0;
        if (l != nullptr) {
            now = msrCts | msrDsr;
            if ((sentInGrant && l == sampledLine) || l->carrier()) now |= msrDcd;
        }
        // Wiring a line is plugging the cable in: a new start, no change seen.
        if (l != sampledLine)
            sampledLine = l;
        else if ((now ^ msrStatus) & msrDcd) {
            msrDelta |= msrDeltaDcd;
            conditions |= ierModemStatus;
        }
        msrStatus = now;
    }

    // The conditions that are both present and enabled, as IER bits.
    std::uint8_t activeConditions() const { return static_cast<std::uint8_t>(conditions & ier); }
    std::uint8_t identify() const {
        // Priority: line status 06h > received data 04h > THR empty 02h >
        // modem status 00h; 01h when nothing is pending. Indexed by the IER
        // bits of the active conditions.
        static constexpr std::uint8_t byConditions[16] = {0x01, 0x04, 0x02, 0x04, 0x06, 0x06,
                                                          0x06, 0x06, 0x00, 0x04, 0x02, 0x04,
                                                          0x06, 0x06, 0x06, 0x06};
        std::uint8_t fifo = fifoEnabled ? 0xC0 : 0x00;
        return static_cast<std::uint8_t>(fifo | byConditions[activeConditions()]);
    }
    bool intrOut() const { return activeConditions() != 0; }

    void transmitIfPossible() {
        if (!thrFull) return;
        host::Line* l = line();
        // A granted slot means room below the limit: the byte leaves THR.
        if (l != nullptr && l->putByte(thr)) {
            thrFull = false;
            conditions |= ierTransmit;
            sentInGrant = true;
            return;
        }
        sentInGrant = false;
        transmitSlow(l);
    }

    [[gnu::noinline]] void transmitSlow(host::Line* l) {
        // The cheap test first: carrier is only asked about a full line.
        if (l != nullptr && l->pendingOutput() >= lineOutputLimit && l->carrier()) {
            l->flush();
            if (l->pendingOutput() >= lineOutputLimit) return;
        }
        if (l != nullptr) l->write(&thr, 1);
        thrFull = false;
        conditions |= ierTransmit;
    }

    void receiveFromLine() {
        if ((mcr & mcrDtr) == 0 || (lsrBits & lsrDataReady)) return;
        host::Line* l = line();
        if (l == nullptr) return;
        if (auto b = l->readByte()) {
            rbr = *b;
            lsrBits |= lsrDataReady;
            conditions |= ierReceived;
            noteActivity();
        }
    }

    void applyRate() {
        if (host::Line* l = line()) {
            unsigned divisor = static_cast<unsigned>(dll | (dlm << 8));
            if (divisor != 0) l->setRate(115200u / divisor);
        }
    }

    // Register accesses, one routine per register (the port map calls them
    // directly). The interrupt output is worked out again only after an access
    // that changed a condition; the others leave it as it was.
    static Uart8250& of(PortDevice* d) { return *static_cast<Uart8250*>(d); }

    // +0: RBR, or DLL while the latch is selected. Reading RBR clears data ready.
    static std::uint8_t readRbr(PortDevice* d, std::uint16_t) {
        Uart8250& u = of(d);
        if (u.lcr & lcrDlab) return u.dll;
        bool changed = (u.lsrBits & lsrDataReady) != 0;
        u.lsrBits = static_cast<std::uint8_t>(u.lsrBits & ~lsrDataReady);
        u.setCondition(ierReceived, false);
        if (changed) u.updateIrq();
        return u.rbr;
    }
    // +0: THR, or DLL while the latch is selected. A byte written over a full
    // THR replaces it, as on the chip.
    static void writeThr(PortDevice* d, std::uint16_t, std::uint8_t value) {
        Uart8250& u = of(d);
        if (u.lcr & lcrDlab) {
            u.dll = value;
            return;
        }
        u.thr = value;
        u.thrFull = true;
        u.setCondition(ierTransmit, false);
        u.transmitIfPossible();
        u.updateIrq();
    }
    // +1: IER, or DLM while the latch is selected.
    static std::uint8_t readIer(PortDevice* d, std::uint16_t) {
        const Uart8250& u = of(d);
        return (u.lcr & lcrDlab) ? u.dlm : u.ier;
    }
    static void writeIer(PortDevice* d, std::uint16_t, std::uint8_t value) {
        Uart8250& u = of(d);
        if (u.lcr & lcrDlab) {
            u.dlm = value;
            return;
        }
        std::uint8_t old = u.ier;
        u.ier = value & 0x0F;
        // Enabling the transmit interrupt while THR is empty raises it at
        // once; disabling it drops the latch.
        if ((u.ier & ierTransmit) && !(old & ierTransmit) && !u.thrFull)
            u.conditions |= ierTransmit;
        if (!(u.ier & ierTransmit)) u.setCondition(ierTransmit, false);
        u.updateIrq();
    }
    // +2: IIR; reading it clears a reported THRE. FCR when written.
    static std::uint8_t readIir(PortDevice* d, std::uint16_t) {
        Uart8250& u = of(d);
        std::uint8_t v = u.identify();
        if ((v & 0x0F) == 0x02) {
            u.setCondition(ierTransmit, false);
            u.updateIrq();
        }
        return v;
    }
    static void writeFcr(PortDevice* d, std::uint16_t, std::uint8_t value) {
        of(d).fifoEnabled = (value & 0x01) != 0;
    }
    // +3: LCR; leaving the latch applies the rate.
    static std::uint8_t readLcr(PortDevice* d, std::uint16_t) { return of(d).lcr; }
    static void writeLcr(PortDevice* d, std::uint16_t, std::uint8_t value) {
        Uart8250& u = of(d);
        bool wasLatch = (u.lcr & lcrDlab) != 0;
        u.lcr = value;
        if (wasLatch && !(u.lcr & lcrDlab)) u.applyRate();
    }
    // +4: MCR; with DTR up the next tick takes a byte from the line.
    static std::uint8_t readMcr(PortDevice* d, std::uint16_t) { return of(d).mcr; }
    static void writeMcr(PortDevice* d, std::uint16_t, std::uint8_t value) {
        Uart8250& u = of(d);
        u.mcr = value & 0x1F;
        u.updateIrq();
    }
    // +5: LSR; reading it clears the error bits. Read-only.
    static std::uint8_t readLsr(PortDevice* d, std::uint16_t) {
        Uart8250& u = of(d);
        auto v = static_cast<std::uint8_t>(u.lsrBits | (u.thrFull ? 0 : lsrThrEmpty | lsrTxEmpty));
        bool changed = (u.lsrBits & lsrErrors) != 0;
        u.lsrBits = static_cast<std::uint8_t>(u.lsrBits & ~lsrErrors);
        u.setCondition(ierLineStatus, false);
        if (changed) u.updateIrq();
        return v;
    }
    // +6: MSR; reading it clears the delta bits. Read-only.
    static std::uint8_t readMsr(PortDevice* d, std::uint16_t) {
        Uart8250& u = of(d);
        std::uint8_t before = u.msrDelta;
        u.sampleModem();
        auto v = static_cast<std::uint8_t>(u.msrStatus | u.msrDelta);
        u.msrDelta = 0;
        u.setCondition(ierModemStatus, false);
        if (before != 0) u.updateIrq(); // a delta that sampling raises is cleared by this read
        return v;
    }
    static void readOnly(PortDevice*, std::uint16_t, std::uint8_t) {}
    // +7: the scratch register.
    static std::uint8_t readScr(PortDevice* d, std::uint16_t) { return of(d).scr; }
    static void writeScr(PortDevice* d, std::uint16_t, std::uint8_t value) { of(d).scr = value; }

    static constexpr PortRoutines registers[8] = {
        {readRbr, writeThr}, {readIer, writeIer}, {readIir, writeFcr}, {readLcr, writeLcr},
        {readMcr, writeMcr}, {readLsr, readOnly}, {readMsr, readOnly}, {readScr, writeScr},
    };

    std::uint8_t in(std::uint16_t port) override {
        return registers[(port - base) & 7].read(this, port);
    }
    void out(std::uint16_t port, std::uint8_t value) override {
        registers[(port - base) & 7].write(this, port, value);
    }

    void tick() override {
        transmitIfPossible();
        sentInGrant = false;
        receiveFromLine();
        sampleModem();
        updateIrq();
    }

    // OUT2 gates each chip's interrupt output onto the bus; two chips share a
    // line, which is high while either drives it. Every change of a chip's
    // state ends here, so each chip's gated output is current and the line
    // changes only when this output changes while the partner's is low.
    void updateIrq() {
        bool out = (mcr & mcrOut2) && activeConditions() != 0;
        if (out == gatedOut) return;
        gatedOut = out;
        if (!partner->gatedOut) driveIrqLine(irqBit, out);
    }
};

std::array<Uart8250, 4> uarts;

} // namespace

void serialArrive(int com, std::uint8_t byte) {
    if (com < 1 || com > 4) return;
    Uart8250& u = uarts[static_cast<std::size_t>(com - 1)];
    if (u.lsrBits & lsrDataReady) {
        u.lsrBits |= lsrOverrun;
        u.conditions |= ierLineStatus;
    }
    u.rbr = byte;
    u.lsrBits |= lsrDataReady;
    u.conditions |= ierReceived;
    u.updateIrq();
    deliverInterrupts();
}

std::uint32_t serialRate(int com) {
    if (com < 1 || com > 4) return 0;
    const Uart8250& u = uarts[static_cast<std::size_t>(com - 1)];
    unsigned divisor = static_cast<unsigned>(u.dll | (u.dlm << 8));
    return divisor == 0 ? 0 : 115200u / divisor;
}

bool serialInterruptPending(int com) {
    if (com < 1 || com > 4) return false;
    return uarts[static_cast<std::size_t>(com - 1)].intrOut();
}

void resetSerial() {
    static constexpr std::uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr int irqs[4] = {4, 3, 4, 3};
    for (int i = 0; i < 4; ++i) {
        Uart8250& u = uarts[static_cast<std::size_t>(i)];
        u = Uart8250{};
        u.com = i + 1;
        u.base = bases[i];
        u.irqBit = static_cast<std::uint8_t>(1u << irqs[i]);
        if (host::installed()) u.slot = &host::current().lines[static_cast<std::size_t>(i)];
        u.partner = &uarts[static_cast<std::size_t>((i + 2) % 4)];
        u.sampleModem();
        u.msrDelta = 0; // no change seen yet at power-on
        u.conditions = 0;
        attachRegisters(u.base, static_cast<std::uint16_t>(u.base + 7), &u, Uart8250::registers);
    }
}

} // namespace kestrel::pc
