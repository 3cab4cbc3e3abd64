// A caller pastes a long text while the door reads it key by key, the way
// the key wait does: poll the keyboard, check the carrier, take one byte.
#include "comm/port.h"
#include "pc/cpu.h"
#include "support/fixture.h"

#include <string>

namespace kestrel {
namespace {

std::string pasteText() {
    std::string s;
    for (int i = 0; i < 10000; ++i)
        s += static_cast<char>((i * 31 + i / 256) & 0xFF);
    return s;
}

class PasteTest : public test::KestrelTest {
protected:
    // Reads until `count` bytes came or the loop has run far longer than it
    // should need; echoes each byte back when asked.
    std::string readKeys(std::size_t count, bool echo) {
        std::string got;
        for (long polls = 0; got.size() < count && polls < 20'000'000; ++polls) {
            pc::Registers r;
            r.setAh(0x01);
            pc::intr(0x16, r);
            if (!comm::carrierDetected()) break;
            if (comm::inputWaiting()) {
                std::uint8_t b = 0;
                comm::receiveByte(b);
                got += static_cast<char>(b);
                if (echo) comm::sendByte(b);
            }
        }
        return got;
    }
};

TEST_F(PasteTest, TenThousandBytesArriveWholeThroughEachDriver) {
    struct Case {
        const char* name;
        bool fossil;
        bool echo;
        std::uint16_t port;
    } cases[] = {
        {"FOSSIL", true, false, 1},
        {"FOSSIL with echo", true, true, 2},
        {"UART", false, false, 1},
        {"UART with echo", false, true, 4},
    };
    const std::string text = pasteText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& line = host.wireLine(c.port);
        line.sent.clear();
        line.send(text.substr(0, 4000), host.virtualClock.now + 10);
        line.send(text.substr(4000), host.virtualClock.now + 11);
        if (c.fossil)
            comm::useFossilDriver();
        else
            comm::useInternalDriver();
        comm::openPort(c.port);
        ASSERT_TRUE(comm::port.portOpened);
        comm::setBaudRate(38400);
        std::string got = readKeys(text.size(), c.echo);
        EXPECT_EQ(got.size(), text.size());
        EXPECT_TRUE(got == text) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), text.begin()).first -
                                        got.begin();
        if (!c.fossil) comm::drainOutput();
        if (c.echo) {
            EXPECT_TRUE(line.sent == text);
        }
        comm::closePort();
    }
}

} // namespace
} // namespace kestrel
