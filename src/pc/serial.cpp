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

// The level the chips put on each 8259 input last; the line is driven only
// when it changes, so other devices on a line are left alone.
std::array<bool, 8> drivenLevel{};

struct Uart8250 final : PortDevice {
    int com = 1; // 1-based
    std::uint16_t base = 0x3F8;
    int irq = 4;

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

    // Register accesses. The interrupt output is worked out again only after
    // an access that changed a condition; the others leave it as it was. The
    // registers the interrupt handler reads for every byte are answered here;
    // the rest, and every access with a side effect, go to out-of-line helpers.
    std::uint8_t in(std::uint16_t port) override {
        switch (port - base) {
        case uartReg::ier: return (lcr & lcrDlab) ? dlm : ier;
        case uartReg::iir: {
            std::uint8_t v = identify();
            return (v & 0x0F) == 0x02 ? reportThrEmpty(v) : v;
        }
        case uartReg::lcr: return lcr;
        case uartReg::mcr: return mcr;
        case uartReg::scr: return scr;
        default: return readClearing(static_cast<std::uint16_t>(port - base));
        }
    }

    void out(std::uint16_t port, std::uint8_t value) override {
        switch (port - base) {
        case uartReg::thr:
            if (lcr & lcrDlab)
                dll = value;
            else
                writeThr(value);
            return;
        case uartReg::ier: {
            if (lcr & lcrDlab) {
                dlm = value;
                return;
            }
            std::uint8_t old = ier;
            ier = value & 0x0F;
            // Enabling the transmit interrupt while THR is empty raises it at
            // once; disabling it drops the latch.
            if ((ier & ierTransmit) && !(old & ierTransmit) && !thrFull) conditions |= ierTransmit;
            if (!(ier & ierTransmit)) setCondition(ierTransmit, false);
            updateIrq();
            return;
        }
        case uartReg::fcr: fifoEnabled = (value & 0x01) != 0; return;
        case uartReg::lcr: {
            bool wasLatch = (lcr & lcrDlab) != 0;
            lcr = value;
            if (wasLatch && !(lcr & lcrDlab)) applyRate();
            return;
        }
        case uartReg::mcr:
            mcr = value & 0x1F; // with DTR up the next tick takes a byte from the line
            updateIrq();
            return;
        case uartReg::scr: scr = value; return;
        default: return; // LSR and MSR are read-only
        }
    }

    // Reading IIR clears a reported THRE.
    std::uint8_t reportThrEmpty(std::uint8_t iir) {
        setCondition(ierTransmit, false);
        updateIrq();
        return iir;
    }

    // RBR, LSR and MSR: each read clears the condition it reports.
    [[gnu::noinline]] std::uint8_t readClearing(std::uint16_t offset) {
        std::uint8_t v = 0xFF;
        bool changed = false;
        switch (offset) {
        case uartReg::rbr:
            if (lcr & lcrDlab) return dll;
            v = rbr;
            changed = (lsrBits & lsrDataReady) != 0;
            lsrBits = static_cast<std::uint8_t>(lsrBits & ~lsrDataReady);
            setCondition(ierReceived, false);
            break;
        case uartReg::lsr:
            v = static_cast<std::uint8_t>(lsrBits | (thrFull ? 0 : lsrThrEmpty | lsrTxEmpty));
            changed = (lsrBits & lsrErrors) != 0;
            lsrBits = static_cast<std::uint8_t>(lsrBits & ~lsrErrors);
            setCondition(ierLineStatus, false);
            break;
        case uartReg::msr: {
            std::uint8_t before = msrDelta;
            sampleModem();
            v = static_cast<std::uint8_t>(msrStatus | msrDelta);
            msrDelta = 0;
            setCondition(ierModemStatus, false);
            changed = before != 0; // a delta that sampling raises is cleared by this read
            break;
        }
        default: break;
        }
        if (changed) updateIrq();
        return v;
    }

    [[gnu::noinline]] void writeThr(std::uint8_t value) {
        // A byte written over a full THR replaces it, as on the chip.
        thr = value;
        thrFull = true;
        setCondition(ierTransmit, false);
        transmitIfPossible();
        updateIrq();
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
    // state ends here, so the partner's gated output is current.
    void updateIrq() {
        gatedOut = (mcr & mcrOut2) && activeConditions() != 0;
        bool level = gatedOut || partner->gatedOut;
        bool& driven = drivenLevel[static_cast<std::size_t>(irq)];
        if (level == driven) return;
        driven = level;
        setIrqLine(irq, level);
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
    drivenLevel = {};
    for (int i = 0; i < 4; ++i) {
        Uart8250& u = uarts[static_cast<std::size_t>(i)];
        u = Uart8250{};
        u.com = i + 1;
        u.base = bases[i];
        u.irq = irqs[i];
        if (host::installed()) u.slot = &host::current().lines[static_cast<std::size_t>(i)];
        u.partner = &uarts[static_cast<std::size_t>((i + 2) % 4)];
        u.sampleModem();
        u.msrDelta = 0; // no change seen yet at power-on
        u.conditions = 0;
        attachPorts(u.base, static_cast<std::uint16_t>(u.base + 7), &u);
    }
}

} // namespace kestrel::pc
