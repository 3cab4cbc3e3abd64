/*
 * Checks the FOSSIL calls, and the port layer that dispatches to them, by the INT 14h requests
 * they make. SetUp installs recordingDriver on vector 14h; it logs the registers of each request
 * in `calls` and answers from answerAx, statusAx or receivedByte. A test sets those answers, calls
 * into comm and compares the log. This state is shared by all the tests here, so SetUp resets it
 * each time, and a test clears `calls` itself between steps.
 */
#include "comm/fossil.h"
#include "comm/port.h"
#include "pc/cpu.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

// A stand-in for the resident driver: records every INT 14h call and answers
// with the registers a test sets.
struct Call {
    std::uint8_t ah, al;
    std::uint16_t bx, dx;
};
std::vector<Call> calls;
std::uint16_t answerAx = 0;    // AX returned by function 04h
std::uint16_t statusAx = 0;    // AX returned by function 03h
std::uint8_t receivedByte = 0; // AL returned by function 02h

// The request is logged before the answer overwrites AX. Functions without a case leave AX as the
// caller loaded it.
void recordingDriver(pc::Registers& r) {
    calls.push_back({r.ah(), r.al(), r.bx, r.dx});
    switch (r.ah()) {
    case 0x02: r.ax = receivedByte; break;
    case 0x03: r.ax = statusAx; break;
    case 0x04: r.ax = answerAx; break;
    default: break;
    }
}

class FossilTest : public test::KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        calls.clear();
        // The signature is the default answer, so opening a port succeeds unless a test changes
        // it.
        answerAx = 0x1954;
        statusAx = 0;
        receivedByte = 0;
        pc::setVector(0x14, recordingDriver);
    }
    // Gives each call as decimal function:port with a trailing space, in call order: a deinit of
    // port 0, then an init of port 1, reads "5:0 4:1 ".
    std::string functions() const {
        std::string s;
        for (const Call& c : calls)
            s += std::to_string(c.ah) + ":" + std::to_string(c.dx) + " ";
        return s;
    }
};

TEST_F(FossilTest, InitJudgesTheSignatureOnly) {
    struct Case {
        const char* name;
        std::uint16_t ax;
        bool present;
    } cases[] = {
        {"FOSSIL signature", 0x1954, true},
        {"BIOS serial status left in AX", 0x6030, false},
        {"signature bytes swapped", 0x5419, false},
        {"nothing changed AH=04h", 0x0400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        answerAx = c.ax;
        comm::fossil.fossilPort = 2;
        EXPECT_EQ(comm::fossilInit(), c.present);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah, 0x04);
        EXPECT_EQ(calls[0].bx, 0x0000); // no break-flag address
        EXPECT_EQ(calls[0].dx, 2);
    }
}

// The top three bits of AL hold the rate code and the low five, 00011, mean 8N1: 2400 is 101
// 00011, or A3h. Rates such as 0 or 65535 load 03h, the same byte as 19200.
TEST_F(FossilTest, SetRateLoadsTheRateCode) {
    struct Case {
        std::uint16_t rate;
        std::uint8_t al;
    } cases[] = {{300, 0x43},   {1200, 0x83}, {2400, 0xA3},  {4800, 0xC3}, {9600, 0xE3},
                 {19200, 0x03}, {600, 0x03},  {38400, 0x03}, {0, 0x03},    {65535, 0x03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        calls.clear();
        comm::fossilSetRate(c.rate);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah, 0x00);
        EXPECT_EQ(calls[0].al, c.al);
    }
}

TEST_F(FossilTest, ReceiveCallsTwiceOnlyWithDataReady) {
    // Starting at 99 shows that an empty receive writes 0 to the byte. The two status words differ
    // only in bit 0100h, data ready, which decides whether function 02h is called.
    std::uint8_t b = 99;
    statusAx = 0x6088; // THR empty, carrier, no data
    EXPECT_FALSE(comm::fossilReceiveByte(b));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(functions(), "3:0 ");

    calls.clear();
    statusAx = 0x6188;
    receivedByte = 'k';
    EXPECT_TRUE(comm::fossilReceiveByte(b));
    EXPECT_EQ(b, 'k');
    EXPECT_EQ(functions(), "3:0 2:0 ");
}

// Data ready is bit 8 of AX and carrier is bit 7. FF7Fh sets all bits except carrier, so a mask
// that is too wide would show up here.
TEST_F(FossilTest, StatusBitsForDataAndCarrier) {
    struct Case {
        const char* name;
        std::uint16_t ax;
        bool data, carrier;
    } cases[] = {
        {"carrier bit alone", 0x0080, false, true},
        {"every bit but carrier", 0xFF7F, true, false},
        {"data ready only", 0x0100, true, false},
        {"nothing", 0x0000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusAx = c.ax;
        EXPECT_EQ(comm::fossilDataReady(), c.data);
        EXPECT_EQ(comm::fossilCarrier(), c.carrier);
    }
}

TEST_F(FossilTest, SendAndDeinitCarryThePort) {
    comm::fossil.fossilPort = 1;
    comm::fossilSendByte(0xFF);
    comm::fossilDeinit();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ah, 0x01);
    EXPECT_EQ(calls[0].al, 0xFF);
    EXPECT_EQ(calls[1].ah, 0x05);
    EXPECT_EQ(functions(), "1:1 5:1 ");
}

TEST_F(FossilTest, OpenPortDeinitialisesThePreviousPortFirst) {
    comm::useFossilDriver();
    comm::openPort(2);
    // The deinit goes out with the old number, 0, before port 2 is stored as FOSSIL port 1; it is
    // sent even though nothing was opened before.
    EXPECT_EQ(functions(), "5:0 4:1 ");
    EXPECT_TRUE(comm::port.portOpened);
    EXPECT_EQ(comm::port.currentPort, 2);

    calls.clear();
    // Without the signature the open fails, yet the new port number stays stored, so the later
    // closePort deinitialises port 2.
    answerAx = 0;
    comm::openPort(3);
    EXPECT_EQ(functions(), "5:1 4:2 ");
    EXPECT_FALSE(comm::port.portOpened);

    calls.clear();
    comm::closePort();
    EXPECT_EQ(functions(), "5:2 ");
    EXPECT_EQ(comm::fossil.fossilPort, 2); // closing leaves the port number
}

TEST_F(FossilTest, OpenPortZeroWrapsTheFossilPort) {
    comm::useFossilDriver();
    comm::openPort(0);
    // The port number less one is kept in 16 bits, so 0 becomes 65535 and still goes to the
    // driver.
    EXPECT_EQ(comm::fossil.fossilPort, 0xFFFF);
    EXPECT_EQ(functions(), "5:0 4:65535 ");
}

TEST_F(FossilTest, DispatchGoesToTheFossilCalls) {
    comm::useFossilDriver();
    comm::openPort(1);
    calls.clear();
    comm::setBaudRate(2400);
    comm::sendByte('x');
    std::uint8_t b = 1;
    statusAx = 0x0000;
    comm::receiveByte(b);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(comm::inputWaiting());
    EXPECT_FALSE(comm::carrierDetected());
    // The three status calls come from receiveByte, inputWaiting and carrierDetected in turn; no
    // 2:0 follows, as no data is ready.
    EXPECT_EQ(functions(), "0:0 1:0 3:0 3:0 3:0 ");
    EXPECT_EQ(calls[0].al, 0xA3);
    EXPECT_EQ(calls[1].al, 'x');
}

} // namespace
} // namespace kestrel
