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
    bool thrPending = false;                 // the THRE interrupt latch
    const host::Line* sampledLine = nullptr; // the line the modem status was sampled from

    host::Host* board = nullptr; // the host whose line this port is wired to
    Uart8250* partner = nullptr; // the other chip on the same interrupt line

    host::Line* line() const {
        return board != nullptr ? board->lines[static_cast<std::size_t>(com - 1)] : nullptr;
    }

    // Samples the modem lines; a change of DCD sets its delta bit.
    void sampleModem() {
        host::Line* l = line();
        std::uint8_t now = 0;
        if (l != nullptr) {
            now = msrCts | msrDsr;
            if (l->carrier()) now |= msrDcd;
        }
        // Wiring a line is plugging the cable in: a new start, no change seen.
        if (l != sampledLine)
            sampledLine = l;
        else if ((now ^ msrStatus) & msrDcd)
            msrDelta |= msrDeltaDcd;
        msrStatus = now;
    }

    std::uint8_t identify() const {
        std::uint8_t fifo = fifoEnabled ? 0xC0 : 0x00;
        if ((ier & ierLineStatus) && (lsrBits & lsrErrors)) return fifo | 0x06;
        if ((ier & ierReceived) && (lsrBits & lsrDataReady)) return fifo | 0x04;
        if ((ier & ierTransmit) && thrPending) return fifo | 0x02;
        if ((ier & ierModemStatus) && msrDelta) return fifo | 0x00;
        return fifo | 0x01;
    }
    bool intrOut() const { return (identify() & 0x01) == 0; }

    void transmitIfPossible() {
        if (!thrFull) return;
        host::Line* l = line();
        if (l != nullptr && l->carrier() && l->pendingOutput() >= lineOutputLimit) {
            l->flush();
            if (l->pendingOutput() >= lineOutputLimit) return;
        }
        if (l != nullptr) l->write(&thr, 1);
        thrFull = false;
        thrPending = true;
    }

    void receiveFromLine() {
        if ((mcr & mcrDtr) == 0 || (lsrBits & lsrDataReady)) return;
        host::Line* l = line();
        if (l == nullptr) return;
        if (auto b = l->readByte()) {
            rbr = *b;
            lsrBits |= lsrDataReady;
            noteActivity();
        }
    }

    void applyRate() {
        if (host::Line* l = line()) {
            unsigned divisor = static_cast<unsigned>(dll | (dlm << 8));
            if (divisor != 0) l->setRate(115200u / divisor);
        }
    }

    std::uint8_t in(std::uint16_t port) override {
        std::uint8_t v = 0xFF;
        switch (port - base) {
        case uartReg::rbr:
            if (lcr & lcrDlab) {
                v = dll;
            } else {
                v = rbr;
                lsrBits = static_cast<std::uint8_t>(lsrBits & ~lsrDataReady);
            }
            break;
        case uartReg::ier: v = (lcr & lcrDlab) ? dlm : ier; break;
        case uartReg::iir:
            v = identify();
            if ((v & 0x0F) == 0x02) thrPending = false; // reading IIR clears a reported THRE
            break;
        case uartReg::lcr: v = lcr; break;
        case uartReg::mcr: v = mcr; break;
        case uartReg::lsr:
            v = static_cast<std::uint8_t>(lsrBits | (thrFull ? 0 : lsrThrEmpty | lsrTxEmpty));
            lsrBits = static_cast<std::uint8_t>(lsrBits & ~lsrErrors);
            break;
        case uartReg::msr:
            sampleModem();
            v = static_cast<std::uint8_t>(msrStatus | msrDelta);
            msrDelta = 0;
            break;
        case uartReg::scr: v = scr; break;
        }
        updateIrq();
        return v;
    }

    void out(std::uint16_t port, std::uint8_t value) override {
        switch (port - base) {
        case uartReg::thr:
            if (lcr & lcrDlab) {
                dll = value;
            } else {
                // A byte written over a full THR replaces it, as on the chip.
                thr = value;
                thrFull = true;
                thrPending = false;
                transmitIfPossible();
            }
            break;
        case uartReg::ier:
            if (lcr & lcrDlab) {
                dlm = value;
            } else {
                std::uint8_t old = ier;
                ier = value & 0x0F;
                // Enabling the transmit interrupt while THR is empty raises it at
                // once; disabling it drops the latch.
                if ((ier & ierTransmit) && !(old & ierTransmit) && !thrFull) thrPending = true;
                if (!(ier & ierTransmit)) thrPending = false;
            }
            break;
        case uartReg::fcr: fifoEnabled = (value & 0x01) != 0; break;
        case uartReg::lcr: {
            bool wasLatch = (lcr & lcrDlab) != 0;
            lcr = value;
            if (wasLatch && !(lcr & lcrDlab)) applyRate();
            break;
        }
        case uartReg::mcr:
            mcr = value & 0x1F; // with DTR up the next tick takes a byte from the line
            break;
        case uartReg::scr: scr = value; break;
        default: break; // LSR and MSR are read-only
        }
        updateIrq();
    }

    void tick() override {
        transmitIfPossible();
        receiveFromLine();
        sampleModem();
        updateIrq();
    }

    void updateIrq();
};

std::array<Uart8250, 4> uarts;
// The level the chips put on each 8259 input last; the line is driven only
// when it changes, so other devices on a line are left alone.
std::array<bool, 8> drivenLevel{};

} // namespace

void Uart8250::updateIrq() {
    // OUT2 gates each chip's interrupt output onto the bus; two chips share a
    // line, which is high while either drives it.
    bool level = ((mcr & mcrOut2) && intrOut()) || ((partner->mcr & mcrOut2) && partner->intrOut());
    if (level == drivenLevel[static_cast<std::size_t>(irq)]) return;
    drivenLevel[static_cast<std::size_t>(irq)] = level;
    setIrqLine(irq, level);
}

void serialArrive(int com, std::uint8_t byte) {
    if (com < 1 || com > 4) return;
    Uart8250& u = uarts[static_cast<std::size_t>(com - 1)];
    if (u.lsrBits & lsrDataReady) u.lsrBits |= lsrOverrun;
    u.rbr = byte;
    u.lsrBits |= lsrDataReady;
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
        u.board = host::installed() ? &host::current() : nullptr;
        u.partner = &uarts[static_cast<std::size_t>((i + 2) % 4)];
        u.sampleModem();
        u.msrDelta = 0; // no change seen yet at power-on
        attachPorts(u.base, static_cast<std::uint16_t>(u.base + 7), &u);
    }
}

} // namespace kestrel::pc
