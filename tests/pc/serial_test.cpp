#include "pc/cpu.h"
#include "pc/fossil_driver.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/serial.h"
#include "support/fixture.h"

#include <optional>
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

// A line that grants slots as a socket line does while its output flows: a
// byte into a slot is queued without a call, and the carrier it last saw
// stands for the run.
struct GrantingLine final : host::Line {
    std::uint8_t slots[16] = {};
    std::string written; // bytes given to write(), outside the slots
    bool carrierUp = true;
    int carrierQuestions = 0;
    void grant(std::size_t count) {
        slotAt = slots;
        slotEnd = slots + count;
    }
    void revoke() { slotAt = slotEnd = nullptr; }
    std::size_t slotted() const { return static_cast<std::size_t>(slotAt - slots); }
    std::optional<std::uint8_t> readByte() override { return std::nullopt; }
    void write(const std::uint8_t* bytes, std::size_t count) override {
        written.append(reinterpret_cast<const char*>(bytes), count);
    }
    bool carrier() override {
        ++carrierQuestions;
        return carrierUp;
    }
};

// The chip's interrupt logic written out plainly, step by step as a data
// sheet gives it, to hold the register routines to.
struct ChipModel {
    std::uint8_t ier = 0;
    bool thre = false, dataReady = false, lineError = false, modemDelta = false, out2 = false;
    bool level = false, request = false;
    std::uint8_t active() const {
        return static_cast<std::uint8_t>(ier & ((dataReady ? 1 : 0) | (thre ? 2 : 0) |
                                                (lineError ? 4 : 0) | (modemDelta ? 8 : 0)));
    }
    std::uint8_t iir() const {
        std::uint8_t a = active();
        if (a & 4) return 0x06;
        if (a & 1) return 0x04;
        if (a & 2) return 0x02;
        if (a & 8) return 0x00;
        return 0x01;
    }
    void settle() {
        bool now = out2 && active() != 0;
        if (now && !level) request = true;
        if (!now) request = false;
        level = now;
    }
};

TEST_F(SerialChipTest, RegisterAccessesMatchThePlainModel) {
    // A long pseudo-random run of every access the drivers make, on a line
    // that never grants slots and on one that does: IIR, LSR, MSR, the 8259's
    // request and the line level must be what the plain model gives.
    for (bool granting : {false, true}) {
        SCOPED_TRACE(granting ? "granting line" : "plain line");
        pc::reset();
        GrantingLine grantLine;
        if (granting) host.lines[1] = &grantLine;
        (void)pc::inPort(com2 + 6); // the lines as they are: no change pending
        ChipModel m;
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFFu;
        };
        for (int step = 0; step < 4000; ++step) {
            unsigned op = next() % 9;
            std::uint8_t v = static_cast<std::uint8_t>(next());
            SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
            switch (op) {
            case 0: { // IER, mostly the transmit bit toggled as the drivers do
                std::uint8_t value = (v & 1) ? static_cast<std::uint8_t>(m.ier ^ 0x02) : v;
                pc::outPort(com2 + 1, value);
                std::uint8_t now = value & 0x0F;
                if ((now & 2) && !(m.ier & 2)) m.thre = true;
                if (!(now & 2)) m.thre = false;
                m.ier = now;
                break;
            }
            case 1: {
                std::uint8_t want = m.iir();
                EXPECT_EQ(iir(), want);
                if (want == 0x02) m.thre = false;
                break;
            }
            case 2:
                if (granting && (v & 1)) grantLine.grant(v % 4);
                pc::outPort(com2, v);
                m.thre = true;
                EXPECT_EQ(pc::inPort(com2 + 5) & 0x60, 0x60) << "THR left at once";
                m.lineError = false; // that read took the error bits
                break;
            case 3:
                EXPECT_EQ(pc::inPort(com2 + 5),
                          (m.dataReady ? 0x01 : 0) | (m.lineError ? 0x02 : 0) | 0x60);
                m.lineError = false;
                break;
            case 4:
                if (m.dataReady) m.lineError = true;
                pc::serialArrive(2, v);
                m.dataReady = true;
                break;
            case 5:
                (void)pc::inPort(com2);
                m.dataReady = false;
                break;
            case 6: {
                bool dcd = granting ? grantLine.carrierUp : line->carrierUp;
                EXPECT_EQ(pc::inPort(com2 + 6), (dcd ? 0xB0 : 0x30) | (m.modemDelta ? 0x08 : 0));
                m.modemDelta = false;
                break;
            }
            case 7: // the carrier changes; the chip sees it at its next tick
                if (granting) break;
                line->carrierUp = !line->carrierUp;
                pc::idle();
                m.modemDelta = true;
                break;
            case 8:
                pc::outPort(com2 + 4, (v & 1) ? 0x0B : 0x03);
                m.out2 = (v & 1) != 0;
                break;
            }
            m.settle();
            ASSERT_EQ((pc::pic().levels & 0x08) != 0, m.level);
            ASSERT_EQ((pc::pic().request & 0x08) != 0, m.request);
        }
        if (granting) {
            EXPECT_GT(grantLine.slotted(), 0u) << "some bytes went into slots";
            EXPECT_FALSE(grantLine.written.empty()) << "and some through write()";
        }
        host.lines[1] = line;
    }
}

TEST_F(SerialChipTest, BytesIntoGrantedSlotsAndACarrierLostMidRun) {
    GrantingLine g;
    host.lines[1] = &g;
    (void)pc::inPort(com2 + 6);
    pc::outPort(com2 + 1, 0x02);
    g.grant(2);
    g.carrierQuestions = 0;
    struct Step {
        const char* name;
        std::uint16_t reg; // offset from the base; 0 writes `value` to THR
        std::uint8_t value;
        std::uint8_t expected; // what the read gives (ignored for THR)
    } steps[] = {
        {"THRE on enable", 2, 0, 0x02},
        {"byte into the first slot", 0, 'a', 0},
        {"THR empty again", 5, 0, 0x60},
        {"its THRE", 2, 0, 0x02},
        {"carrier as the grant saw it", 6, 0, 0xB0},
        {"byte into the second slot", 0, 'b', 0},
        {"still the granted carrier", 6, 0, 0xB0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.reg == 0)
            pc::outPort(com2, s.value);
        else
            EXPECT_EQ(pc::inPort(static_cast<std::uint16_t>(com2 + s.reg)), s.expected);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.slots), g.slotted()), "ab");
    EXPECT_EQ(g.written, "");
    EXPECT_EQ(g.carrierQuestions, 0) << "no question to the line within the grant";

    // The carrier drops and the line takes its slots back: the next byte
    // goes through write(), and the chip asks the line at its next MSR read.
    g.carrierUp = false;
    g.revoke();
    pc::outPort(com2, 'c');
    EXPECT_EQ(g.written, "c");
    EXPECT_EQ(pc::inPort(com2 + 6), 0x38) << "DCD gone, with its delta";
    EXPECT_EQ(pc::inPort(com2 + 6), 0x30) << "the delta cleared by the read";
    EXPECT_EQ(pc::inPort(com2 + 2), 0x02) << "the THRE of the byte written";
    // A line grants slots only while its carrier holds: a byte into a new
    // grant brings DCD back, with its delta.
    g.carrierUp = true;
    g.grant(1);
    pc::outPort(com2, 'd');
    EXPECT_EQ(pc::inPort(com2 + 6), 0xB8);
    EXPECT_EQ(pc::inPort(com2 + 6), 0xB0);
    host.lines[1] = line;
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
