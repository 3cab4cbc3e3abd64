#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "support/fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// A device that raises IRQ `line` on demand and counts handler runs.
std::string calls;
struct Raiser final : pc::PortDevice {
    int line = 4;
    std::uint8_t last = 0;
    std::uint8_t in(std::uint16_t) override { return last; }
    void out(std::uint16_t, std::uint8_t v) override {
        last = v;
        pc::setIrqLine(line, v != 0);
    }
};
Raiser com, other;

void handler4(pc::Registers&) {
    calls += "4";
    pc::setIrqLine(4, false);
    pc::outPort(0x20, 0x20);
}
void handler3(pc::Registers&) {
    calls += "3";
    EXPECT_FALSE(pc::interruptsEnabled());
    pc::setIrqLine(3, false);
    pc::outPort(0x20, 0x20);
}
void handlerNoEoi(pc::Registers&) {
    calls += "n";
}

class CpuTest : public test::KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        calls.clear();
        com.line = 4;
        other.line = 3;
        pc::attachPorts(0x3F8, 0x3FF, &com);
        pc::attachPorts(0x2F8, 0x2FF, &other);
        pc::setVector(0x0C, handler4);
        pc::setVector(0x0B, handler3);
    }
};

TEST_F(CpuTest, PortsAcrossTheWholeAddressSpace) {
    // Low and high addresses alike, the newest attachment winning; unowned
    // ports read FFh.
    Raiser high, over;
    pc::attachPorts(0x1000, 0x1003, &high);
    struct Case {
        const char* name;
        std::uint16_t port;
        Raiser* owner;
    } cases[] = {
        {"unowned low", 0x123, nullptr},       {"UART range", 0x3FA, &com},
        {"last mapped", 0x3FF, &com},          {"first unmapped", 0x400, nullptr},
        {"high device", 0x1002, &high},        {"past the high device", 0x1004, nullptr},
        {"top of the space", 0xFFFF, nullptr},
    };
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            pc::attachPorts(0x3FA, 0x3FA, &over);
            pc::attachPorts(0x1002, 0x1002, &over);
            cases[1].owner = cases[4].owner = &over;
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (round ? " after a second attachment" : ""));
            pc::outPort(c.port, 0);
            pc::outPort(c.port, static_cast<std::uint8_t>(0x40 + round));
            EXPECT_EQ(pc::inPort(c.port), c.owner ? 0x40 + round : 0xFF);
        }
    }
    pc::detachDevice(&over);
    pc::detachDevice(&high);
    EXPECT_EQ(pc::inPort(0x1002), 0xFF);
    EXPECT_EQ(pc::inPort(0x3FA), com.last);
}

TEST_F(CpuTest, AttachmentsComeAndGoWithoutLimit) {
    // Many more register routines over time than the table holds at once:
    // each attachment still owns its ports until it goes, and the older
    // owner has them back.
    static Raiser* target = nullptr;
    static constexpr pc::PortRoutines routines[2] = {
        {[](pc::PortDevice*, std::uint16_t p) { return static_cast<std::uint8_t>(p & 0xFF); },
         [](pc::PortDevice*, std::uint16_t, std::uint8_t v) { target->last = v; }},
        {[](pc::PortDevice*, std::uint16_t) { return std::uint8_t{0x5A}; },
         [](pc::PortDevice*, std::uint16_t, std::uint8_t) {}},
    };
    com.last = 0x22;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Raiser r;
        target = &r;
        pc::attachRegisters(0x3F8, 0x3F9, &r, routines);
        ASSERT_EQ(pc::inPort(0x3F8), 0xF8);
        ASSERT_EQ(pc::inPort(0x3F9), 0x5A);
        pc::outPort(0x3F8, static_cast<std::uint8_t>(round));
        ASSERT_EQ(r.last, static_cast<std::uint8_t>(round));
        ASSERT_EQ(pc::inPort(0x3FA), 0x22) << "the older owner keeps the rest";
        pc::detachDevice(&r);
        ASSERT_EQ(pc::inPort(0x3F8), 0x22);
    }
    // And piled up without a detach: the newest always owns the ports.
    std::vector<Raiser> pile(300);
    for (Raiser& r : pile) {
        target = &r;
        pc::attachRegisters(0x3F8, 0x3F9, &r, routines);
        pc::outPort(0x3F8, 0x77);
        ASSERT_EQ(r.last, 0x77);
        ASSERT_EQ(pc::inPort(0x3FA), 0x22);
    }
    for (Raiser& r : pile)
        pc::detachDevice(&r);
    EXPECT_EQ(pc::inPort(0x3F8), 0x22);
}

TEST_F(CpuTest, ResetClearsWhatTheProgramWrote) {
    // Written through a poke and through a far pointer, far apart, then a
    // reset: the memory reads as zero again (the first reset of a process
    // skips the clearing, so this checks the later ones do it).
    pc::pokeByte(0x5000, 0x0000, 0xAA);
    pc::pokeWord(0x1000, 0xFFFE, 0xBEEF);
    pc::farPointer(0xF000, 0xFFF0)[0x10] = 0x55; // into the high memory area
    pc::reset();
    EXPECT_EQ(pc::peekByte(0x5000, 0x0000), 0);
    EXPECT_EQ(pc::peekWord(0x1000, 0xFFFE), 0);
    EXPECT_EQ(pc::peekByte(0xFFFF, 0x0010), 0);
}

TEST_F(CpuTest, PortOwnersThroughAttachDetachAndReset) {
    // The newest attachment owns shared addresses; when it goes, the older
    // owner has them back; a machine reset leaves no owner at all.
    Raiser wide;
    wide.last = 0x11;
    com.last = 0x22;
    pc::attachPorts(0x3F0, 0x3FF, &wide);
    EXPECT_EQ(pc::inPort(0x3F8), 0x11);
    EXPECT_EQ(pc::inPort(0x3F0), 0x11);
    pc::detachDevice(&wide);
    EXPECT_EQ(pc::inPort(0x3F8), 0x22);
    EXPECT_EQ(pc::inPort(0x3F0), 0xFF);
    pc::attachPorts(0x3F0, 0x3FF, &wide);
    pc::detachDevice(&com);
    EXPECT_EQ(pc::inPort(0x3F8), 0x11);
    pc::resetCpu();
    for (int port : {0x3F0, 0x3F8, 0x2F8})
        EXPECT_EQ(pc::inPort(static_cast<std::uint16_t>(port)), 0xFF) << port;
}

TEST_F(CpuTest, MaskedLineWaitsUntilUnmasked) {
    EXPECT_EQ(pc::inPort(0x21) & 0x10, 0x10); // IRQ 4 masked at power-on
    pc::outPort(0x3F8, 1);
    EXPECT_EQ(calls, "");
    pc::outPort(0x21, static_cast<std::uint8_t>(pc::inPort(0x21) & ~0x10));
    EXPECT_EQ(calls, "4"); // the request was kept and delivered after the port write
}

TEST_F(CpuTest, InterruptFlagHoldsDelivery) {
    pc::outPort(0x21, 0x00);
    pc::disableInterrupts();
    pc::outPort(0x3F8, 1);
    EXPECT_EQ(calls, "");
    pc::enableInterrupts();
    EXPECT_EQ(calls, "4");
    EXPECT_TRUE(pc::interruptsEnabled());
}

TEST_F(CpuTest, MaskAndFlagTogetherDecideDelivery) {
    // The mask may change while the flag is clear (after CLI or inside a
    // handler); what is taken at STI or IRET follows the mask of that moment.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> masksWhileClear; // written to 21h between CLI and STI
        const char* atSti;
        std::uint8_t maskAfter; // written with the flag set
        const char* atEnd;
    } cases[] = {
        {"unmasked while clear, taken at STI", {0xEF}, "4", 0xEF, "4"},
        {"unmasked, masked again while clear: held", {0xEF, 0xFF}, "", 0xEF, "4"},
        {"masked at power-on, nothing written", {}, "", 0xEF, "4"},
        {"masked with the flag set: held", {}, "", 0xFF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::resetCpu();
        calls.clear();
        pc::attachPorts(0x3F8, 0x3FF, &com);
        pc::setVector(0x0C, handler4);
        pc::disableInterrupts();
        pc::outPort(0x3F8, 1); // line 4 rises
        for (std::uint8_t m : c.masksWhileClear)
            pc::outPort(0x21, m);
        EXPECT_EQ(calls, "") << "nothing is taken while the flag is clear";
        pc::enableInterrupts();
        EXPECT_EQ(calls, c.atSti);
        pc::outPort(0x21, c.maskAfter);
        EXPECT_EQ(calls, c.atEnd);
        EXPECT_TRUE(pc::interruptsEnabled());
    }
    // A handler that unmasks another pending line: taken after its IRET,
    // not while it runs with the flag clear.
    pc::resetCpu();
    calls.clear();
    pc::attachPorts(0x3F8, 0x3FF, &com);
    pc::attachPorts(0x2F8, 0x2FF, &other);
    pc::setVector(0x0B, handler3);
    pc::setVector(0x0C, [](pc::Registers&) {
        calls += "4";
        pc::outPort(0x21, 0xE7); // lines 3 and 4 unmasked
        calls += "|";
        pc::setIrqLine(4, false);
        pc::outPort(0x20, 0x20);
    });
    pc::outPort(0x21, 0xEF);
    pc::disableInterrupts();
    pc::outPort(0x2F8, 1); // line 3, masked
    pc::outPort(0x3F8, 1); // line 4
    pc::enableInterrupts();
    EXPECT_EQ(calls, "4|3");
}

// Handlers that end their interrupt, raise their line again and re-enable
// interrupts nest; the depth of nesting is bounded, every request is served.
int nesting = 0, deepest = 0, served = 0;
void reentrantHandler(pc::Registers&) {
    deepest = std::max(deepest, ++nesting);
    pc::setIrqLine(4, false);
    bool again = ++served < 20;
    if (again) pc::setIrqLine(4, true);
    pc::outPort(0x20, 0x20);
    if (again) pc::enableInterrupts();
    --nesting;
}

TEST_F(CpuTest, NestedDeliveryIsBounded) {
    nesting = deepest = served = 0;
    pc::outPort(0x21, 0x00);
    pc::setVector(0x0C, reentrantHandler);
    pc::setIrqLine(4, true);
    pc::idle();
    EXPECT_EQ(served, 20);
    EXPECT_EQ(deepest, 9);
    EXPECT_EQ(nesting, 0);
    EXPECT_EQ(pc::pic().inService, 0);
    EXPECT_EQ(pc::pic().request, 0);
    EXPECT_TRUE(pc::interruptsEnabled());
}

TEST_F(CpuTest, PriorityAndInService) {
    pc::outPort(0x21, 0x00);
    pc::setVector(0x0C, handlerNoEoi);
    pc::disableInterrupts();
    pc::setIrqLine(4, true);
    pc::setIrqLine(3, true);
    pc::enableInterrupts();
    // IRQ 3 has the higher priority; IRQ 4's handler sends no EOI, so it
    // stays in service and a new edge on line 4 is held.
    EXPECT_EQ(calls, "3n");
    pc::setIrqLine(4, false);
    pc::setIrqLine(4, true);
    pc::idle();
    EXPECT_EQ(calls, "3n");
    EXPECT_EQ(pc::pic().inService, 0x10);
    pc::outPort(0x20, 0x20);
    EXPECT_EQ(calls, "3nn");
}

TEST_F(CpuTest, ControllerRegistersThroughItsPorts) {
    // Lines 3 and 4 in service at once, a new edge of line 4 held: OCW3
    // selects IRR or ISR at 20h, 21h reads the mask, and a specific EOI
    // releases its own line where a non-specific one takes the highest.
    pc::outPort(0x21, 0xA7);
    pc::setVector(0x0B, handlerNoEoi);
    pc::setVector(0x0C, handlerNoEoi);
    pc::setIrqLine(4, true);
    pc::idle();
    pc::setIrqLine(3, true); // the higher priority interrupts line 4's handler
    pc::idle();
    pc::setIrqLine(4, false);
    pc::setIrqLine(4, true); // a new edge while line 4 is in service
    pc::idle();
    EXPECT_EQ(calls, "nn");
    auto readBack = [](std::uint8_t ocw3) {
        pc::outPort(0x20, ocw3);
        return pc::inPort(0x20);
    };
    EXPECT_EQ(pc::inPort(0x21), 0xA7);
    EXPECT_EQ(readBack(0x0B), 0x18); // ISR
    EXPECT_EQ(pc::inPort(0x20), 0x18) << "the selection stays";
    EXPECT_EQ(readBack(0x0A), 0x10); // IRR: the held edge
    EXPECT_EQ(readBack(0x08), 0x10) << "OCW3 without bit 1 keeps the selection";
    pc::outPort(0x20, 0x20); // non-specific: line 3, the highest in service
    EXPECT_EQ(readBack(0x0B), 0x10);
    EXPECT_EQ(calls, "nn");
    pc::outPort(0x20, 0x64); // specific EOI of line 4: its held request is taken
    EXPECT_EQ(calls, "nnn");
    EXPECT_EQ(readBack(0x0B), 0x10);
    EXPECT_EQ(readBack(0x0A), 0x00);
    pc::outPort(0x20, 0x63); // specific EOI of a line not in service: nothing
    EXPECT_EQ(readBack(0x0B), 0x10);
}

TEST_F(CpuTest, EdgeTriggeredLevelHeldHighFiresOnce) {
    pc::outPort(0x21, 0x00);
    pc::setVector(0x0C, [](pc::Registers&) {
        calls += "e";
        pc::outPort(0x20, 0x20); // EOI without lowering the line
    });
    pc::setIrqLine(4, true);
    pc::idle();
    pc::idle();
    EXPECT_EQ(calls, "e");
}

TEST_F(CpuTest, VectorsReadBack) {
    EXPECT_EQ(pc::getVector(0x0C), handler4);
    pc::Vector old = pc::getVector(0x0B);
    pc::setVector(0x0B, handlerNoEoi);
    EXPECT_EQ(pc::getVector(0x0B), handlerNoEoi);
    pc::setVector(0x0B, old);
    EXPECT_EQ(pc::getVector(0x0B), handler3);
}

// A saved table gives back each vector as it was, swapped both ways as a
// door does around a child program, and stays good after the machine is
// reset; an empty routine set is the one that does nothing.
TEST_F(CpuTest, SavedVectorTableSwapsBackAcrossAReset) {
    pc::VectorTable saved{};
    pc::saveVectors(saved);
    pc::Vector bios = pc::getVector(0x16);
    ASSERT_NE(bios, nullptr);
    pc::setVector(0x0B, handlerNoEoi);
    pc::setVector(0x60, handler4);
    pc::exchangeVectors(saved); // the table as saved; `saved` the door's own
    EXPECT_EQ(pc::getVector(0x0B), handler3);
    EXPECT_EQ(pc::getVector(0x0C), handler4);
    EXPECT_EQ(pc::getVector(0x16), bios);
    pc::Vector none = pc::getVector(0x60);
    ASSERT_NE(none, nullptr);
    pc::Registers r;
    r.ax = 0x1234;
    none(r);
    EXPECT_EQ(r.ax, 0x1234);
    pc::resetCpu();
    pc::exchangeVectors(saved); // the door's own again, after a reset
    EXPECT_EQ(pc::getVector(0x0B), handlerNoEoi);
    EXPECT_EQ(pc::getVector(0x60), handler4);
    EXPECT_EQ(pc::getVector(0x16), bios);
    pc::setVector(0x61, nullptr);
    EXPECT_EQ(pc::getVector(0x61), none);
    calls.clear();
    pc::intr(0x0B, r);
    EXPECT_EQ(calls, "n");
}

TEST_F(CpuTest, EmptyPollsSleepInRunsUntilTheWakeUpTime) {
    auto& clock = host.virtualClock;
    auto poll = [] {
        pc::Registers r;
        r.setAh(0x01);
        pc::intr(0x16, r);
        return r.zero();
    };
    auto pollTimes = [&](int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(poll());
    };
    // Nothing due and nothing scripted: each run of 200 polls waits for an
    // event alone, with no time to wake at.
    clock.untilWaits.clear();
    pollTimes(1000);
    ASSERT_EQ(clock.untilWaits.size(), 5u);
    for (const auto& w : clock.untilWaits)
        EXPECT_FALSE(w.untilMs.has_value());

    // A wake-up time: the next run sleeps until it, and the clock (as the
    // guest sees it) has moved on by the time slept.
    clock.untilWaits.clear();
    std::uint64_t start = clock.now;
    pc::setWakeAt(start + 5000);
    pollTimes(200);
    ASSERT_EQ(clock.untilWaits.size(), 1u);
    EXPECT_EQ(clock.untilWaits[0].untilMs, start + 5000);
    EXPECT_EQ(clock.now, start + 5000);
    // Once it has passed, the polls only look, however many there are, until
    // the program sets the next one.
    pollTimes(2000);
    EXPECT_EQ(clock.untilWaits.size(), 1u);
    EXPECT_EQ(clock.now, start + 5000);
    pc::setWakeAt(start + 6000);
    pollTimes(200);
    ASSERT_EQ(clock.untilWaits.size(), 2u);
    EXPECT_EQ(clock.now, start + 6000);

    // A key scripted before the wake-up time ends the sleep at its arrival.
    pc::setWakeAt(start + 60'000);
    host.key(kestrel::host::scripted::keyWordFor('k'), start + 6500);
    int polls = 0;
    while (poll() && polls < 1000)
        ++polls;
    EXPECT_EQ(clock.now, start + 6500);
    EXPECT_LT(polls, 1000);
    pc::setWakeAt(std::nullopt);
}

TEST_F(CpuTest, ABusyWaitOnIdleAloneStillHandsTheHostItsTurn) {
    // A wait that only calls idle() (the driver waiting for room to send)
    // lets the host take in and hand out data every 64th call, even right
    // after a key wait left its run of polls half counted.
    pc::Registers r;
    for (int i = 0; i < 50; ++i) {
        r.setAh(0x01);
        pc::intr(0x16, r);
    }
    std::uint64_t waits = host.virtualClock.waits;
    for (int i = 0; i < 640; ++i)
        pc::idle();
    EXPECT_GE(host.virtualClock.waits - waits, 9u);
    EXPECT_LE(host.virtualClock.waits - waits, 10u);
}

TEST_F(CpuTest, VideoBiosAnswers) {
    pc::Registers r;
    r.setAh(0x12);
    r.bx = 0x0010;
    pc::intr(0x10, r);
    EXPECT_NE(r.bx, 0x0010);
    EXPECT_EQ(r.bh(), 0); // colour display
    r = {};
    pc::intr(0x11, r);
    EXPECT_EQ((r.ax >> 4) & 3, 2); // 80-column colour
    r = {};
    r.ax = 0x1130;
    pc::intr(0x10, r);
    EXPECT_EQ(r.cx, 16);
    r = {};
    r.ax = 0x1112;
    pc::intr(0x10, r);
    EXPECT_EQ(pc::screenRows(), 50);
    r = {};
    r.ax = 0x1130;
    pc::intr(0x10, r);
    EXPECT_EQ(r.cx, 8);
    EXPECT_EQ(r.dl(), 49);
    r = {};
    r.setAh(0x01);
    r.cx = 0x2000;
    pc::intr(0x10, r);
    r = {};
    r.setAh(0x03);
    pc::intr(0x10, r);
    EXPECT_EQ(r.cx, 0x2000);
    r = {};
    r.setAh(0x0F);
    pc::intr(0x10, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
}

} // namespace
} // namespace kestrel
