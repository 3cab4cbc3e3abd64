/*
 * Tests the telnet layer, which separates user data from commands and answers option requests. One
 * codec object keeps its state between calls: a command cut off halfway, the options in force and
 * the offers still open. Decoding appends data and replies to two separate strings, `lead` makes
 * the opening offers, and encoding is static and needs no state.
 */
#include "host/codec/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

using host::codec::TelnetCodec;

// Takes ints because 255 does not fit a signed char inside braces; zero bytes are kept too.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s += static_cast<char>(v);
    return s;
}

struct Decoded {
    std::string data, reply;
};
// One codec serves all the pieces, so whatever a piece leaves unfinished must be carried into the
// next. `piece` must not be 0, or the loop would not advance.
Decoded decodeInPieces(const std::string& in, std::size_t piece) {
    TelnetCodec codec;
    Decoded d;
    for (std::size_t i = 0; i < in.size(); i += piece) {
        std::size_t n = std::min(piece, in.size() - i);
        codec.decode(reinterpret_cast<const std::uint8_t*>(in.data() + i), n, d.data, d.reply);
    }
    return d;
}

// In the rows 255 is IAC, 251 to 254 are WILL, WONT, DO and DONT, and 250 and 240 enclose a
// subnegotiation. A request that changes nothing gets no answer, which keeps two peers from
// answering each other forever.
TEST(TelnetTest, DecodesDataCommandsAndLineEnds) {
    struct Case {
        const char* name;
        std::string in, data, reply;
    } cases[] = {
        {"plain", "hello", "hello", ""},
        {"doubled FFh", bytes({'a', 255, 255, 'b'}), bytes({'a', 255, 'b'}), ""},
        {"CR NUL", bytes({'x', 13, 0, 'y'}), "x\ry", ""},
        {"CR LF", "x\r\ny", "x\ry", ""},
        {"lone LF stays", "x\ny", "x\ny", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"NOP and GA dropped", bytes({'a', 255, 241, 'b', 255, 249}), "ab", ""},
        {"subnegotiation dropped", bytes({'a', 255, 250, 24, 0, 'V', 'T', 255, 240, 'b'}), "ab",
         ""},
        {"IAC IAC inside subnegotiation", bytes({255, 250, 31, 255, 255, 1, 255, 240, 'z'}), "z",
         ""},
        {"DO ECHO accepted", bytes({255, 253, 1}), "", bytes({255, 251, 1})},
        {"DO SGA accepted", bytes({255, 253, 3}), "", bytes({255, 251, 3})},
        {"DO TERMINAL-TYPE refused", bytes({255, 253, 24}), "", bytes({255, 252, 24})},
        {"WILL NAWS refused", bytes({255, 251, 31}), "", bytes({255, 254, 31})},
        {"WILL SGA accepted", bytes({255, 251, 3}), "", bytes({255, 253, 3})},
        {"DO ECHO twice answered once", bytes({255, 253, 1, 255, 253, 1}), "",
         bytes({255, 251, 1})},
        {"DONT for an option off: no answer", bytes({255, 254, 1}), "", ""},
        {"DO then DONT", bytes({255, 253, 1, 255, 254, 1}), "", bytes({255, 251, 1, 255, 252, 1})},
        {"WONT for an option off: no answer", bytes({255, 252, 3}), "", ""},
    };
    for (const Case& c : cases) {
        // The whole input at once, then single bytes, then pairs. Pairs cut 'a' 255 255 'b'
        // between the two 255s, so the doubling has to be recognised across calls.
        for (std::size_t piece : {c.in.size() + 1, std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            Decoded d = decodeInPieces(c.in, piece);
            EXPECT_EQ(d.data, c.data);
            EXPECT_EQ(d.reply, c.reply);
        }
    }
}

TEST(TelnetTest, LeadsOnceAndTakesTheAnswersToItsOffers) {
    // WILL ECHO, WILL SGA, DO SGA.
    const std::string offers = bytes({255, 251, 1, 255, 251, 3, 255, 253, 3});
    // After an offer, the peer's DO or WILL is an answer and gets no reply. Once the offer is
    // settled, a real change is answered again: DONT then DO for echo brings one WILL. An offer
    // without an answer is not in force, hence sga is false in the second row. A refused option is
    // answered each time, as no state records the refusal.
    struct Case {
        const char* name;
        std::string in, reply;
        bool echo, sga, remoteSga; // in force afterwards
    } cases[] = {
        {"all agreed", bytes({255, 253, 1, 255, 253, 3, 255, 251, 3}), "", true, true, true},
        {"agreed, then asked again", bytes({255, 253, 1, 255, 253, 1, 255, 251, 3, 255, 251, 3}),
         "", true, false, true},
        {"all refused", bytes({255, 254, 1, 255, 254, 3, 255, 252, 3}), "", false, false, false},
        {"refused, then asked for", bytes({255, 254, 1, 255, 253, 1}), bytes({255, 251, 1}), true,
         false, false},
        {"agreed, then turned off", bytes({255, 253, 1, 255, 254, 1, 255, 254, 1}),
         bytes({255, 252, 1}), false, false, false},
        {"a refused option each time", bytes({255, 253, 99, 255, 253, 99}),
         bytes({255, 252, 99, 255, 252, 99}), false, false, false},
        {"the peer's own echo refused", bytes({255, 251, 1}), bytes({255, 254, 1}), false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec;
        std::string out;
        codec.lead(out);
        EXPECT_EQ(out, offers);
        std::string again;
        codec.lead(again);
        EXPECT_EQ(again, "") << "an open offer is not made twice";
        std::string data, reply;
        codec.decode(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), data, reply);
        EXPECT_EQ(data, "");
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(codec.localOption(host::codec::telnet::echo), c.echo);
        EXPECT_EQ(codec.localOption(host::codec::telnet::suppressGoAhead), c.sga);
        EXPECT_EQ(codec.remoteOption(host::codec::telnet::suppressGoAhead), c.remoteSga);
        // Echo is offered for this side only; the peer's own echo stays off in all rows.
        EXPECT_FALSE(codec.remoteOption(host::codec::telnet::echo));
    }
    // Offers already agreed by the peer's own requests are not made.
    TelnetCodec codec;
    std::string data, reply, out;
    // The same bytes as in "all agreed", but with no offers made before them they are requests, so
    // each one is answered.
    const std::string asked = bytes({255, 253, 1, 255, 253, 3, 255, 251, 3});
    codec.decode(reinterpret_cast<const std::uint8_t*>(asked.data()), asked.size(), data, reply);
    EXPECT_EQ(reply, bytes({255, 251, 1, 255, 251, 3, 255, 253, 3}));
    codec.lead(out);
    EXPECT_EQ(out, "");
}

TEST(TelnetTest, EncodeDoublesFFh) {
    // Five bytes become eight: the three 255s are doubled, and the zero byte is neither dropped
    // nor taken as an end.
    const std::uint8_t in[] = {'a', 255, 0, 255, 255};
    std::string out;
    TelnetCodec::encode(in, sizeof in, out);
    EXPECT_EQ(out, bytes({'a', 255, 255, 0, 255, 255, 255, 255}));
    // Everything encoded decodes back to itself (CR aside).
    std::string all;
    // CR is left out because decoding removes a NUL or LF that follows it.
    for (int i = 0; i < 256; ++i)
        if (i != 13) all += static_cast<char>(i);
    std::string enc;
    TelnetCodec::encode(reinterpret_cast<const std::uint8_t*>(all.data()), all.size(), enc);
    // The 255 bytes encode to 256, with the doubled pair at offsets 254 and 255. Pieces of 3 end
    // at offset 254, so the pair is split between the last two calls.
    EXPECT_EQ(decodeInPieces(enc, 3).data, all);
}

} // namespace
} // namespace kestrel
