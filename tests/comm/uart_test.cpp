#include "comm/port.h"
#include "comm/uart.h"
#include "pc/cpu.h"
#include "pc/serial.h"
#include "support/fixture.h"

#include <array>
#include <cstdio>
#include <functional>
#include <string>

namespace kestrel {
namespace {

void previousHandler(pc::Registers&) {}

std::uint8_t mask() {
    return pc::inPort(0x21);
}
bool masked(int line) {
    return (mask() & (1u << line)) != 0;
}

class UartTest : public test::KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        pc::setVector(0x0B, previousHandler);
        pc::setVector(0x0C, previousHandler);
    }
    const comm::UartPort& portState(int n) const {
        return comm::uart.ports[static_cast<std::size_t>(n - 1)];
    }
    // Bytes as they reach the receiver from the wire.
    void arrive(int com, const std::string& bytes) {
        for (char c : bytes)
            pc::serialArrive(com, static_cast<std::uint8_t>(c));
    }
    void openLine(std::uint8_t n) {
        ASSERT_TRUE(comm::uartOpen(n, 2048, 256));
        comm::uartSetLine(n, 2400, 8, 'N', 1);
    }
};

TEST_F(UartTest, OpenHooksTheLineAndCloseRestoresIt) {
    struct Case {
        const char* name;
        std::uint8_t port;
        std::uint8_t vector;
        int line;
    } cases[] = {
        {"COM1", 1, 0x0C, 4}, {"COM2", 2, 0x0B, 3}, {"COM3", 3, 0x0C, 4}, {"COM4", 4, 0x0B, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t before = mask();
        ASSERT_TRUE(masked(c.line));
        ASSERT_TRUE(comm::uartOpen(c.port, 2048, 256));
        EXPECT_EQ(pc::getVector(c.vector), comm::uartInterruptHandler);
        EXPECT_FALSE(masked(c.line));
        EXPECT_EQ(mask() | (1u << c.line), before);      // only that bit changed
        EXPECT_FALSE(comm::uartOpen(c.port, 2048, 256)); // already open
        comm::uartClose(c.port);
        EXPECT_EQ(pc::getVector(c.vector), previousHandler);
        EXPECT_EQ(mask(), before);
        EXPECT_FALSE(portState(c.port).isOpen);
        EXPECT_EQ(portState(c.port).inputRing, nullptr);
    }
}

TEST_F(UartTest, ReopenKeepsTheFirstSavedVector) {
    ASSERT_TRUE(comm::uartOpen(2, 2048, 256));
    comm::uartClose(2);
    ASSERT_TRUE(comm::uartOpen(2, 2048, 256));
    EXPECT_EQ(pc::getVector(0x0B), comm::uartInterruptHandler);
    EXPECT_FALSE(masked(3));
    comm::uartCloseAll();
    EXPECT_EQ(pc::getVector(0x0B), previousHandler);
    EXPECT_TRUE(masked(3));
}

TEST_F(UartTest, Com1AndCom3ShareLineFour) {
    ASSERT_TRUE(comm::uartOpen(1, 2048, 256));
    ASSERT_TRUE(comm::uartOpen(3, 2048, 256));
    comm::uartClose(1);
    EXPECT_EQ(pc::getVector(0x0C), comm::uartInterruptHandler);
    EXPECT_FALSE(masked(4));
    // COM3 is still served on the shared line.
    comm::uartSetLine(3, 9600, 8, 'N', 1);
    arrive(3, "z");
    EXPECT_EQ(comm::uartReadByte(3), 'z');
    comm::uartClose(3);
    EXPECT_EQ(pc::getVector(0x0C), previousHandler);
    EXPECT_TRUE(masked(4));
}

TEST_F(UartTest, OutOfRangeAndClosedPortsTouchNothing) {
    for (std::uint8_t p : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{255}}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(comm::uartOpen(p, 16, 16));
        EXPECT_EQ(comm::uartFreeSpace(p, 'I'), 0);
        EXPECT_EQ(comm::uartReadByte(p), 0);
        comm::uartWriteByte(p, 'x');
        comm::uartDrainOutput(p);
        comm::uartPurge(p, 'B');
        EXPECT_FALSE(comm::uartCarrier(p));
    }
    // A port that is not open: nothing queued, nothing sent, rings untouched.
    auto& line = host.wireLine(2);
    comm::uartWriteByte(2, 'x');
    EXPECT_EQ(comm::uartReadByte(2), 0);
    EXPECT_EQ(comm::uartFreeSpace(2, 'O'), 0);
    EXPECT_EQ(portState(2).bufferStatus, comm::inputEmpty | comm::outputEmpty);
    EXPECT_EQ(line.sent, "");
}

TEST_F(UartTest, CarrierIsReadFromTheChipEvenWhenClosed) {
    auto& line = host.wireLine(2);
    EXPECT_TRUE(comm::uartCarrier(2));
    line.carrierUp = false;
    EXPECT_FALSE(comm::uartCarrier(2));
    EXPECT_FALSE(comm::uartCarrier(1)); // nothing wired: no carrier
}

TEST_F(UartTest, SetLineProgramsDivisorAndFormat) {
    struct Case {
        const char* name;
        std::int32_t rate;
        std::uint8_t dataBits;
        char parity;
        std::uint8_t stopBits;
        std::uint16_t divisor;
        std::uint8_t lcr;
    } cases[] = {
        {"2400 8N1", 2400, 8, 'N', 1, 48, 0x03},
        {"9600", 9600, 8, 'N', 1, 12, 0x03},
        {"19200", 19200, 8, 'N', 1, 6, 0x03},
        {"38400", 38400, 8, 'N', 1, 3, 0x03},
        {"57600", 57600, 8, 'N', 1, 2, 0x03},
        {"115200", 115200, 8, 'N', 1, 1, 0x03},
        {"above 115200", 230400, 8, 'N', 1, 1, 0x03},
        {"16800 rounds to 7", 16800, 8, 'N', 1, 7, 0x03},
        {"76800: a half rounds up to 2", 76800, 8, 'N', 1, 2, 0x03},
        {"30 clamps to 50", 30, 8, 'N', 1, 2304, 0x03},
        {"negative", -5, 8, 'N', 1, 2304, 0x03},
        {"even parity lower case", 9600, 8, 'e', 1, 12, 0x1B},
        {"odd, 7 bits, 2 stop", 9600, 7, 'O', 2, 12, 0x0E},
        {"mark, 5 bits", 9600, 5, 'M', 1, 12, 0x28},
        {"space", 9600, 6, 's', 1, 12, 0x39},
        {"unknown parity, 9 bits, 3 stop", 9600, 9, 'Q', 3, 12, 0x03},
    };
    openLine(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(comm::uartDivisor(c.rate), c.divisor);
        comm::uartSetLine(2, c.rate, c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(pc::inPort(0x2FB), c.lcr); // DLAB cleared again
        pc::outPort(0x2FB, static_cast<std::uint8_t>(c.lcr | 0x80));
        std::uint16_t latch =
            static_cast<std::uint16_t>(pc::inPort(0x2F8) | pc::inPort(0x2F9) << 8);
        pc::outPort(0x2FB, c.lcr);
        EXPECT_EQ(latch, c.divisor);
        EXPECT_EQ(pc::inPort(0x2FC), 0x0B); // DTR, RTS, OUT2
    }
}

TEST_F(UartTest, ReceiveRingFullAndOverflow) {
    openLine(1);
    std::string bytes;
    for (int i = 0; i < 2048; ++i)
        bytes += static_cast<char>(i * 7);
    arrive(1, bytes);
    const auto& p = portState(1);
    EXPECT_TRUE(p.bufferStatus & comm::inputFull);
    EXPECT_FALSE(p.bufferStatus & comm::inputOverflow);
    EXPECT_EQ(comm::uartFreeSpace(1, 'I'), 0);
    arrive(1, "!");
    EXPECT_TRUE(p.bufferStatus & comm::inputOverflow);
    EXPECT_EQ(comm::uartReadByte(1), static_cast<std::uint8_t>(bytes[0]));
    EXPECT_FALSE(p.bufferStatus & (comm::inputFull | comm::inputOverflow));
    EXPECT_EQ(comm::uartFreeSpace(1, 'i'), 1);
    for (int i = 1; i < 2048; ++i)
        ASSERT_EQ(comm::uartReadByte(1),
                  static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]));
    EXPECT_TRUE(p.bufferStatus & comm::inputEmpty); // the dropped "!" never arrived
    EXPECT_EQ(comm::uartFreeSpace(1, 'I'), 2048);
}

TEST_F(UartTest, ReadingAnEmptyRingChangesNothing) {
    openLine(1);
    const auto& p = portState(1);
    std::uint16_t r = p.inputReadIndex, w = p.inputWriteIndex;
    std::uint8_t status = p.bufferStatus;
    EXPECT_EQ(comm::uartReadByte(1), 0);
    EXPECT_EQ(p.inputReadIndex, r);
    EXPECT_EQ(p.inputWriteIndex, w);
    EXPECT_EQ(p.bufferStatus, status);
    EXPECT_EQ(comm::uartFreeSpace(1, 'X'), 0);
}

TEST_F(UartTest, PurgeEmptiesTheSelectedRing) {
    openLine(1);
    arrive(1, "abc");
    pc::outPort(0x21, static_cast<std::uint8_t>(pc::inPort(0x21) | 0x10)); // hold the sender
    comm::uartWriteByte(1, 'q');
    comm::uartPurge(1, 'i');
    EXPECT_EQ(comm::uartFreeSpace(1, 'I'), 2048);
    EXPECT_EQ(comm::uartFreeSpace(1, 'O'), 255);
    EXPECT_TRUE(portState(1).bufferStatus & comm::inputEmpty);
    comm::uartPurge(1, 'O');
    EXPECT_EQ(comm::uartFreeSpace(1, 'O'), 256);
    EXPECT_TRUE(portState(1).bufferStatus & comm::outputEmpty);
    EXPECT_TRUE(pc::interruptsEnabled());
}

// Unmasks IRQ 4 after a few ticks, as if the line came back to life while
// the door waited.
struct Unmasker final : pc::PortDevice {
    int ticks = 0;
    int unmaskAt = 5;
    std::uint8_t in(std::uint16_t) override { return 0xFF; }
    void out(std::uint16_t, std::uint8_t) override {}
    void tick() override {
        if (++ticks == unmaskAt)
            pc::outPort(0x21, static_cast<std::uint8_t>(pc::inPort(0x21) & ~0x10));
    }
};

TEST_F(UartTest, WriteWaitsWhileTheTransmitRingIsFull) {
    auto& line = host.wireLine(1);
    openLine(1);
    pc::outPort(0x21, static_cast<std::uint8_t>(pc::inPort(0x21) | 0x10)); // hold the handler
    std::string expect;
    for (int i = 0; i < 256; ++i) {
        comm::uartWriteByte(1, static_cast<std::uint8_t>('a' + i % 26));
        expect += static_cast<char>('a' + i % 26);
    }
    EXPECT_TRUE(portState(1).bufferStatus & comm::outputFull);
    EXPECT_EQ(comm::uartFreeSpace(1, 'O'), 0);
    EXPECT_EQ(line.sent, "");
    Unmasker unmasker;
    pc::attachPorts(0x300, 0x300, &unmasker);
    comm::uartWriteByte(1, '!');
    pc::detachDevice(&unmasker);
    EXPECT_EQ(unmasker.ticks, 5); // it waited in the idle loop until the handler ran
    comm::uartDrainOutput(1);
    EXPECT_EQ(line.sent, expect + "!");
    EXPECT_EQ(pc::inPort(0x3F9) & 0x02, 0); // transmit interrupt off once drained
}

TEST_F(UartTest, FifosLeftOnAreTurnedOffAtOpen) {
    pc::outPort(0x3FA, 0xC7); // another program's FIFO set-up
    EXPECT_EQ(pc::inPort(0x3FA) & 0xC0, 0xC0);
    openLine(1);
    EXPECT_EQ(pc::inPort(0x3FA) & 0xC0, 0x00);
    arrive(1, "ok");
    EXPECT_EQ(comm::uartReadByte(1), 'o');
    EXPECT_EQ(comm::uartReadByte(1), 'k');
}

// Passes every access to COM1's registers and the 8259 on to what served
// them before it was attached, and writes each down: the driver's dialogue
// with the chips, as a logic analyser on the bus would show it.
struct BusRecorder final : pc::PortDevice {
    std::array<pc::PortBound, 0x400> below{};
    std::string log;
    void attach() {
        for (std::uint16_t p = 0x20; p <= 0x21; ++p)
            below[p] = pc::portBoundTo(p);
        for (std::uint16_t p = 0x3F8; p <= 0x3FF; ++p)
            below[p] = pc::portBoundTo(p);
        pc::attachPorts(0x20, 0x21, this);
        pc::attachPorts(0x3F8, 0x3FF, this);
    }
    void note(const char* what, std::uint16_t port, std::uint8_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "%s %X %02X\n", what, port, value);
        log += text;
    }
    std::uint8_t in(std::uint16_t port) override {
        const pc::PortBound& b = below[port];
        std::uint8_t v = b.read(b.device, port);
        note("in", port, v);
        return v;
    }
    void out(std::uint16_t port, std::uint8_t value) override {
        note("out", port, value);
        const pc::PortBound& b = below[port];
        b.write(b.device, port, value);
    }
};

TEST_F(UartTest, OneByteSentIsThisDialogueWithTheChips) {
    auto& line = host.wireLine(1);
    openLine(1);
    BusRecorder bus;
    bus.attach();
    comm::uartWriteByte(1, 'A');
    comm::uartWriteByte(1, 'B');
    pc::detachDevice(&bus);
    const char* oneByte = "in 3F9 0D\n"  // IER: received data, line status, modem status
                          "out 3F9 0F\n" // transmit interrupt on: THR is empty, IRQ 4 rises
                          "in 3FA 02\n"  // the handler: IIR says THR empty
                          "out 3F8 %02X\n"
                          "in 3FE B0\n" // MSR: DCD, DSR, CTS, no change
                          "in 3F9 0F\n" // the ring is empty again: transmit interrupt off
                          "out 3F9 0D\n"
                          "in 3FA 01\n"  // the scan again: nothing pending
                          "out 20 20\n"; // end of interrupt
    std::string both;
    for (char c : std::string("AB")) {
        char step[200];
        std::snprintf(step, sizeof step, oneByte, static_cast<unsigned>(c));
        both += step;
    }
    EXPECT_EQ(bus.log, both);
    EXPECT_EQ(line.sent, "AB");
}

// The driver's accesses to COM1 and the 8259 while `action` runs.
std::string dialogueOf(const std::function<void()>& action) {
    BusRecorder bus;
    bus.attach();
    action();
    pc::detachDevice(&bus);
    return bus.log;
}

void holdLineFour(bool held) {
    std::uint8_t m = pc::inPort(0x21);
    pc::outPort(0x21, static_cast<std::uint8_t>(held ? (m | 0x10) : (m & ~0x10)));
}

TEST_F(UartTest, EachConditionServedIsThisDialogueWithTheChips) {
    auto& line = host.wireLine(1);
    openLine(1);
    struct Case {
        const char* name;
        std::function<void()> before; // not recorded
        std::function<void()> action;
        const char* log;
        std::function<void()> after; // what the rings and the line hold then
    } cases[] = {
        {"a received byte", [] {}, [this] { arrive(1, "k"); },
         "in 3FA 04\n"  // IIR: received data
         "in 3F8 6B\n"  // RBR
         "in 3F9 0D\n"  // a new transmit edge: IER with bit 1 off, then as it was
         "out 3F9 0D\n" // (it was off: nothing to send)
         "out 3F9 0D\n"
         "in 3FA 01\n" // the scan again: nothing pending
         "out 20 20\n",
         [] { EXPECT_EQ(comm::uartReadByte(1), 'k'); }},
        {"a byte received while one waits to be sent",
         [] {
             holdLineFour(true);
             comm::uartWriteByte(1, 'A');
             pc::serialArrive(1, 'k');
         },
         [] { holdLineFour(false); },
         "in 21 B8\n"  // the test lets IRQ 4 through
         "out 21 A8\n" // and the handler runs at once
         "in 3FA 04\n" // received data comes before THR empty
         "in 3F8 6B\n"
         "in 3F9 0F\n" // the transmit edge again
         "out 3F9 0D\n"
         "out 3F9 0F\n"
         "in 3FA 02\n" // THR empty
         "out 3F8 41\n"
         "in 3FE B0\n"
         "in 3F9 0F\n" // the ring is empty: transmit interrupt off
         "out 3F9 0D\n"
         "in 3FA 01\n"
         "out 20 20\n",
         [&line] {
             EXPECT_EQ(comm::uartReadByte(1), 'k');
             EXPECT_EQ(line.sent, "A");
         }},
        {"an overrun: line status, then the byte",
         [] {
             holdLineFour(true);
             pc::serialArrive(1, 'x');
             pc::serialArrive(1, 'y');
         },
         [] { holdLineFour(false); },
         "in 21 B8\n"
         "out 21 A8\n"
         "in 3FA 06\n" // receiver line status
         "in 3FD 63\n" // LSR: data ready, overrun, THR and transmitter empty
         "in 3F9 0D\n"
         "out 3F9 0D\n"
         "out 3F9 0D\n"
         "in 3FA 04\n"
         "in 3F8 79\n" // the second byte; the first was lost in the chip
         "in 3F9 0D\n"
         "out 3F9 0D\n"
         "out 3F9 0D\n"
         "in 3FA 01\n"
         "out 20 20\n",
         [] {
             EXPECT_EQ(comm::uartReadByte(1), 'y');
             EXPECT_EQ(comm::uartReadByte(1), 0);
         }},
        {"carrier lost: modem status", [&line] { line.carrierUp = false; }, [] { pc::idle(); },
         "in 3FA 00\n" // modem status
         "in 3FE 38\n" // MSR: CTS, DSR, DCD changed and now low
         "in 3F9 0D\n" // nothing to send: transmit interrupt off
         "out 3F9 0D\n"
         "in 3FA 01\n"
         "out 20 20\n",
         [] { EXPECT_FALSE(comm::uartCarrier(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        EXPECT_EQ(dialogueOf(c.action), c.log);
        c.after();
    }
}

TEST_F(UartTest, EachPortOperationIsThisDialogueWithTheChips) {
    host.wireLine(1);
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* log;
    } cases[] = {
        {"open", [] { ASSERT_TRUE(comm::uartOpen(1, 2048, 256)); },
         "in 3F9 00\n"  // the IER to put back at close
         "out 3F9 0D\n" // received data, line status, modem status
         "out 3FA 00\n" // FIFOs off
         "in 3FE B0\n"  // stale conditions: MSR, LSR, RBR, IIR
         "in 3FD 60\n"
         "in 3F8 00\n"
         "in 3FA 01\n"
         "in 21 B8\n" // IRQ 4 unmasked, the mask read once more
         "out 21 A8\n"
         "in 21 A8\n"},
        {"set line", [] { comm::uartSetLine(1, 9600, 7, 'E', 2); },
         "in 3FD 60\n"
         "in 3F8 00\n"
         "out 3FB 1E\n" // even parity, 2 stop bits, 7 data bits
         "in 3FB 1E\n"
         "out 3FB 9E\n" // the divisor latch: 12
         "out 3F8 0C\n"
         "out 3F9 00\n"
         "in 3FB 9E\n"
         "out 3FB 1E\n"
         "in 3FE B0\n"
         "in 3FD 60\n"
         "in 3F8 00\n"
         "in 3FA 01\n"
         "out 3FC 0B\n" // DTR, RTS, OUT2
         "in 3FE B0\n"  // both rings emptied: the receive side's reads
         "in 3FD 60\n"
         "in 3F8 00\n"
         "in 3FA 01\n"
         "in 3FA 01\n" // and the transmit side's
         "in 3FE B0\n"
         "in 3FD 60\n"},
        {"purge input", [] { comm::uartPurge(1, 'I'); },
         "in 3FE B0\n"
         "in 3FD 60\n"
         "in 3F8 00\n"
         "in 3FA 01\n"},
        {"purge output", [] { comm::uartPurge(1, 'o'); },
         "in 3FA 01\n"
         "in 3FE B0\n"
         "in 3FD 60\n"},
        {"purge both", [] { comm::uartPurge(1, 'B'); },
         "in 3FE B0\n"
         "in 3FD 60\n"
         "in 3F8 00\n"
         "in 3FA 01\n"
         "in 3FA 01\n"
         "in 3FE B0\n"
         "in 3FD 60\n"},
        {"drain with nothing queued", [] { comm::uartDrainOutput(1); }, "in 3F9 0D\n"},
        {"carrier", [] { EXPECT_TRUE(comm::uartCarrier(1)); }, "in 3FE B0\n"},
        {"read with nothing received", [] { EXPECT_EQ(comm::uartReadByte(1), 0); }, ""},
        {"close", [] { comm::uartClose(1); },
         "out 3F9 00\n" // the IER found at open
         "in 21 A8\n"   // IRQ 4 masked again
         "out 21 B8\n"
         "in 21 B8\n"
         "in 3FE B0\n"
         "in 3FD 60\n"
         "in 3F8 00\n"
         "in 3FA 01\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialogueOf(c.action), c.log);
    }
}

class PortUartTest : public UartTest {};

TEST_F(PortUartTest, OpenPortClosesThePreviousPort) {
    comm::useInternalDriver();
    comm::openPort(1);
    EXPECT_TRUE(comm::port.portOpened);
    comm::openPort(3);
    EXPECT_TRUE(comm::port.portOpened);
    EXPECT_FALSE(portState(1).isOpen);
    EXPECT_TRUE(portState(3).isOpen);
    EXPECT_EQ(portState(3).inputSize, 2048);
    EXPECT_EQ(portState(3).outputSize, 256);
    EXPECT_EQ(pc::getVector(0x0C), comm::uartInterruptHandler);
    comm::closePort();
    EXPECT_EQ(pc::getVector(0x0C), previousHandler);
}

TEST_F(PortUartTest, OpenPortOutOfRangeLeavesNoCarrier) {
    host.wireLine(1);
    comm::useInternalDriver();
    for (std::uint16_t n : {std::uint16_t{0}, std::uint16_t{5}, std::uint16_t{0x100}}) {
        SCOPED_TRACE(n);
        comm::openPort(n);
        EXPECT_FALSE(comm::port.portOpened);
        EXPECT_FALSE(comm::carrierDetected());
        EXPECT_FALSE(comm::inputWaiting());
        std::uint8_t b = 7;
        comm::receiveByte(b);
        EXPECT_EQ(b, 0);
        comm::sendByte('x');
        comm::drainOutput();
    }
    // The UART driver takes the low byte of the port number.
    comm::openPort(0x102);
    EXPECT_TRUE(comm::port.portOpened);
    EXPECT_TRUE(portState(2).isOpen);
}

TEST_F(PortUartTest, InputWaitingIsFalseRightAfterSetBaudRate) {
    host.wireLine(1);
    comm::useInternalDriver();
    comm::openPort(1);
    comm::setBaudRate(2400);
    arrive(1, "early");
    EXPECT_TRUE(comm::inputWaiting());
    comm::setBaudRate(2400);
    EXPECT_FALSE(comm::inputWaiting());
    EXPECT_EQ(pc::serialRate(1), 2400u);
    std::uint8_t b = 9;
    comm::receiveByte(b);
    EXPECT_EQ(b, 0);
}

TEST_F(PortUartTest, ReopenAfterShellKeepsRateAndModemLines) {
    host.wireLine(1);
    comm::useInternalDriver();
    comm::openPort(1);
    comm::setBaudRate(19200);
    comm::closePort();
    EXPECT_EQ(pc::inPort(0x3FC), 0x0B); // closing leaves DTR, RTS and OUT2 up
    comm::openPort(1);
    EXPECT_EQ(pc::serialRate(1), 19200u);
    arrive(1, "y");
    EXPECT_TRUE(comm::inputWaiting());
    std::uint8_t b = 0;
    comm::receiveByte(b);
    EXPECT_EQ(b, 'y');
}

TEST_F(PortUartTest, CarrierLossSeenThroughTheDispatch) {
    auto& line = host.wireLine(1);
    line.hangUpAtMs = 100;
    comm::useInternalDriver();
    comm::openPort(1);
    comm::setBaudRate(2400);
    EXPECT_TRUE(comm::carrierDetected());
    host.virtualClock.advance(100);
    EXPECT_FALSE(comm::carrierDetected());
}

} // namespace
} // namespace kestrel
