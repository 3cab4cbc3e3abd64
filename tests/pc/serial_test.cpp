#include "pc/cpu.h"
#include "pc/fossil_driver.h"
#include "pc/memory.h"
#include "pc/serial.h"
#include "support/fixture.h"

#include <string>

namespace kestrel {
namespace {

constexpr std::uint16_t com2 = 0x2F8;
int handlerRuns = 0;
void countingHandler(pc::Registers&) {
    ++handlerRuns;
    pc::outPort(0x20, 0x20);
}

class SerialChipTest : public test::KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        handlerRuns = 0;
        line = &host.wireLine(2);
    }
    std::uint8_t iir() { return pc::inPort(com2 + 2); }
    host::scripted::ScriptedLine* line = nullptr;
};

TEST_F(SerialChipTest, IdentificationFollowsPriorityAndClearsByItsRead) {
    // Make all four conditions pending at once with every interrupt enabled.
    (void)pc::inPort(com2 + 6); // the modem lines as they are now
    pc::outPort(com2 + 1, 0x0F);
    pc::serialArrive(2, 'a');
    pc::serialArrive(2, 'b'); // overrun: a line-status condition
    line->carrierUp = false;  // DCD changes: a modem-status condition
    pc::idle();
    struct Step {
        const char* name;
        std::uint8_t iir;
        std::uint16_t clearingRead; // the register whose read clears the condition
    } steps[] = {
        {"line status first", 0x06, 5},
        {"then received data", 0x04, 0},
        {"then THR empty (cleared by reading IIR)", 0x02, 2},
        {"then modem status", 0x00, 6},
        {"nothing left", 0x01, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(iir(), s.iir);
        EXPECT_EQ(iir(), s.iir == 0x02 ? 0x00 : s.iir) << "a second read";
        if (s.iir != 0x02) (void)pc::inPort(static_cast<std::uint16_t>(com2 + s.clearingRead));
    }
}

TEST_F(SerialChipTest, LineStatusAndModemStatusBits) {
    pc::serialArrive(2, 'x');
    std::uint8_t lsr = pc::inPort(com2 + 5);
    EXPECT_EQ(lsr & 0x61, 0x61); // data ready, THR and transmitter empty
    EXPECT_EQ(pc::inPort(com2), 'x');
    EXPECT_EQ(pc::inPort(com2 + 5) & 0x01, 0);
    pc::serialArrive(2, 'y');
    pc::serialArrive(2, 'z');
    EXPECT_EQ(pc::inPort(com2 + 5) & 0x02, 0x02); // overrun, cleared by the read
    EXPECT_EQ(pc::inPort(com2 + 5) & 0x02, 0x00);
    EXPECT_EQ(pc::inPort(com2), 'z');

    EXPECT_EQ(pc::inPort(com2 + 6), 0xB0); // DCD, DSR, CTS; no change yet
    line->carrierUp = false;
    EXPECT_EQ(pc::inPort(com2 + 6), 0x38); // DCD dropped: its delta bit
    EXPECT_EQ(pc::inPort(com2 + 6), 0x30); // the read cleared the delta
    line->carrierUp = true;
    EXPECT_EQ(pc::inPort(com2 + 6), 0xB8);
    EXPECT_EQ(pc::inPort(0x3FE), 0x00); // COM1 has no line: no modem signals
}

TEST_F(SerialChipTest, Out2GatesTheInterruptLine) {
    pc::setVector(0x0B, countingHandler);
    pc::outPort(0x21, static_cast<std::uint8_t>(pc::inPort(0x21) & ~0x08));
    pc::outPort(com2 + 1, 0x01);
    pc::outPort(com2 + 4, 0x03); // DTR and RTS, OUT2 low
    pc::serialArrive(2, 'a');
    EXPECT_TRUE(pc::serialInterruptPending(2));
    EXPECT_EQ(handlerRuns, 0);
    pc::outPort(com2 + 4, 0x0B); // OUT2 raised: the pending condition reaches the 8259
    EXPECT_EQ(handlerRuns, 1);
    (void)pc::inPort(com2);
    EXPECT_FALSE(pc::serialInterruptPending(2));
}

TEST_F(SerialChipTest, DivisorLatchAndScratch) {
    pc::outPort(com2 + 3, 0x83);
    pc::outPort(com2, 0x30);
    pc::outPort(com2 + 1, 0x00);
    pc::outPort(com2 + 3, 0x03);
    EXPECT_EQ(pc::serialRate(2), 2400u);
    EXPECT_EQ(pc::inPort(com2 + 1), 0x00); // IER, not the latch
    pc::outPort(com2 + 7, 0x5A);
    EXPECT_EQ(pc::inPort(com2 + 7), 0x5A);
}

TEST_F(SerialChipTest, ReceivesFromTheLineOnlyWhileDtrIsUp) {
    line->send("hi");
    pc::idle();
    EXPECT_EQ(pc::inPort(com2 + 5) & 0x01, 0); // DTR low: nothing taken from the line
    pc::outPort(com2 + 4, 0x01);
    pc::idle();
    EXPECT_EQ(pc::inPort(com2 + 5) & 0x01, 0x01);
    EXPECT_EQ(pc::inPort(com2), 'h');
    pc::idle();
    EXPECT_EQ(pc::inPort(com2), 'i');
}

TEST_F(SerialChipTest, ThrEmptyInterruptOnEnableAndAfterEachByte) {
    pc::outPort(com2 + 1, 0x02);
    EXPECT_EQ(iir(), 0x02);
    EXPECT_EQ(iir(), 0x01);
    pc::outPort(com2, 'q');
    EXPECT_EQ(line->sent, "q");
    EXPECT_EQ(iir(), 0x02);
    pc::outPort(com2 + 1, 0x02); // written again while on: no new edge
    EXPECT_EQ(iir(), 0x01);
    pc::outPort(com2 + 1, 0x00); // off and on again: THR is empty, a new THRE
    pc::outPort(com2 + 1, 0x02);
    EXPECT_EQ(iir(), 0x02);
    pc::outPort(com2 + 1, 0x02);
    pc::outPort(com2 + 1, 0x00); // turned off before IIR was read: the latch is gone
    pc::outPort(com2 + 1, 0x0D);
    EXPECT_EQ(iir(), 0x01);
}

TEST_F(SerialChipTest, SharedLineIsHighWhileEitherChipDrivesIt) {
    // COM2 and COM4 share IRQ 3: the line rises with the first chip's
    // interrupt, stays up while the other still drives it, falls with the last.
    host.wireLine(4);
    for (std::uint16_t base : {com2, std::uint16_t{0x2E8}})
        pc::outPort(static_cast<std::uint16_t>(base + 4), 0x0B); // OUT2: outputs reach the bus
    auto level = [] { return (pc::pic().levels & 0x08) != 0; };
    struct Step {
        const char* name;
        std::uint16_t port;
        std::uint8_t value;
        bool high;
    } steps[] = {
        {"COM2's THRE", com2 + 1, 0x02, true},
        {"COM4's THRE as well", 0x2E9, 0x02, true},
        {"COM2 off: COM4 holds the line", com2 + 1, 0x00, true},
        {"COM4 off too", 0x2E9, 0x00, false},
        {"COM4 again", 0x2E9, 0x02, true},
        {"COM4's OUT2 low", 0x2EC, 0x03, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        pc::outPort(s.port, s.value);
        EXPECT_EQ(level(), s.high);
    }
}

class FossilDriverTest : public test::KestrelTest {
protected:
    pc::Registers call(std::uint8_t ah, std::uint16_t dx, std::uint8_t al = 0) {
        pc::Registers r;
        r.setAh(ah);
        r.setAl(al);
        r.dx = dx;
        pc::intr(0x14, r);
        return r;
    }
};

TEST_F(FossilDriverTest, OnlyWiredPortsAnswerTheSignature) {
    host.wireLine(2);
    struct Case {
        std::uint16_t port;
        bool answers;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {0xFFFF, false}, {0x0101, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(call(0x04, c.port).ax == pc::fossilSignature, c.answers);
    }
}

TEST_F(FossilDriverTest, StatusSendReceivePeekPurge) {
    auto& line = host.wireLine(1);
    pc::Registers s = call(0x03, 0);
    EXPECT_EQ(s.ah(), 0x60); // room and empty, no data
    EXPECT_EQ(s.al(), 0x88); // carrier, bit 3 always set
    line.send("ab");
    EXPECT_EQ(call(0x03, 0).ah() & 0x01, 0x01);
    EXPECT_EQ(call(0x0C, 0).ax, 'a'); // peek leaves it
    EXPECT_EQ(call(0x02, 0).ax, 'a');
    EXPECT_EQ(call(0x02, 0).ax, 'b');
    EXPECT_EQ(call(0x0C, 0).ax, 0xFFFF);
    line.send("zzz");
    call(0x0A, 0);
    EXPECT_EQ(call(0x03, 0).ah() & 0x01, 0);
    call(0x01, 0, 0xFF);
    EXPECT_EQ(call(0x0B, 0, 'k').ax, 1);
    call(0x08, 0);
    EXPECT_EQ(line.sent, "\xFFk");
    line.carrierUp = false;
    EXPECT_EQ(call(0x03, 0).al(), 0x08);
    EXPECT_EQ(call(0x02, 0).ah(), 0x80); // nothing will come: no wait for ever
}

TEST_F(FossilDriverTest, DriverInformation) {
    host.wireLine(1);
    call(0x00, 0, 0xA3);
    pc::Registers r;
    r.setAh(0x1B);
    r.cx = 19;
    r.es = 0x2000;
    r.di = 0x0100;
    pc::intr(0x14, r);
    EXPECT_EQ(r.ax, 19);
    EXPECT_EQ(pc::peekWord(0x2000, 0x0100), 19);
    EXPECT_EQ(pc::peekByte(0x2000, 0x0100 + 18), 0xA0); // the rate code of 2400
    std::uint16_t off = pc::peekWord(0x2000, 0x0104), seg = pc::peekWord(0x2000, 0x0106);
    std::string ident;
    for (std::uint16_t i = 0; pc::peekByte(seg, static_cast<std::uint16_t>(off + i)) != 0; ++i)
        ident += static_cast<char>(pc::peekByte(seg, static_cast<std::uint16_t>(off + i)));
    EXPECT_FALSE(ident.empty());
    r.setAh(0x1B);
    r.cx = 4;
    pc::intr(0x14, r);
    EXPECT_EQ(r.ax, 4); // never more than the caller's buffer
}

} // namespace
} // namespace kestrel
