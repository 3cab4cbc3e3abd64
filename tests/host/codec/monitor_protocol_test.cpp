/*
 * Checks the byte stream between a node and its monitor client, in both directions, by decoding
 * what the encoders produce. The take functions look at the front of a buffer and answer
 * `message`, `more` or `bad`; with `message` comes the number of bytes used, so a reader can drop
 * those and call again. The round-trip tests first append another message, then cut the first one
 * at every length, which covers a stream that runs on and one that arrives in parts. The remaining
 * tests cover the info line by itself, input that must be refused, and how versions are told
 * apart.
 */
#include "host/codec/monitor_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrel {
namespace {

namespace wire = host::codec::wire;
using wire::Take;

// The same call feeds the encoder and builds the expected message, so the contents must depend on
// nothing but the size.
wire::ScreenFrame frameOf(int columns, int rows) {
    wire::ScreenFrame f;
    f.columns = columns;
    f.rows = rows;
    // Fixed whatever the width: in the 40-column frame the cursor lies beyond the last column, and
    // the frame must still decode.
    f.cursor.column = 79;
    f.cursor.row = rows - 1;
    f.cursor.startLine = 0x20; // hidden
    f.cursor.endLine = 13;
    f.cursor.cellHeight = 14;
    f.flags = wire::flagScrollLock;
    // Two bytes for each screen position: 80 x 25 gives 4000 bytes, 132 x 50 gives 13200.
    f.cells.resize(static_cast<std::size_t>(columns * rows * 2));
    // 7 is odd, so the pattern repeats only after 256 bytes. i = 1 already gives 10, a line feed,
    // so even the 80 bytes of a 40 x 1 frame hold one, and it must not be taken for the end of the
    // message.
    for (std::size_t i = 0; i < f.cells.size(); ++i)
        f.cells[i] = static_cast<std::uint8_t>(i * 7 + 3); // every byte value, '\n' among them
    return f;
}

TEST(MonitorWireTest, InfoLinesRoundTrip) {
    struct Case {
        const char* name;
        wire::NodeInfoLine info;
        const char* nameBack;
    } cases[] = {
        {"a caller", {3, 42, 1766520000, 1, "EDDA MARSH"}, "EDDA MARSH"},
        {"still starting", {0, 0, 1766520000, 0, ""}, ""},
        {"UTF-8 and tabs in the name", {12, -5, 7, 2, "J\xC3\xB6rn\tA\nB"}, "J\xC3\xB6rn A B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = wire::formatInfoLine(c.info);
        ASSERT_TRUE(line.ends_with("\n"));
        // A line feed ends the line, so one left inside the name would split it in two for the
        // reader.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        wire::NodeInfoLine back;
        ASSERT_TRUE(wire::parseInfoLine(line.substr(0, line.size() - 1), back)) << line;
        // The numbers come back as sent, -5 included. The name may not: a tab separates fields and
        // a line feed ends the line, so each becomes a space, while the UTF-8 bytes pass
        // unchanged.
        wire::NodeInfoLine expected = c.info;
        expected.name = c.nameBack;
        EXPECT_EQ(back, expected);
    }
    wire::NodeInfoLine info;
    // In order: nothing at all, too few fields, a letter for a number, an empty third field, and a
    // minus sign without digits.
    for (const char* bad : {"", "1\t2\t3", "x\t2\t3\t4\tname", "1\t2\t\t4\tname", "-\t2\t3\t4\tn"})
        EXPECT_FALSE(wire::parseInfoLine(bad, info)) << bad;
}

// Every message the node sends, decoded from its own encoding, whole and
// cut at every byte: a cut gives `more` and nothing is taken from it.
TEST(MonitorProtocolTest, NodeMessagesRoundTripAndWaitForTheirLastByte) {
    using Kind = wire::NodeMessage::Kind;
    wire::NodeInfoLine info{7, 12, 1766520000, 2, "EDDA MARSH"};
    struct Case {
        const char* name;
        std::string bytes;
        wire::NodeMessage expected;
    };
    // Members that a kind does not carry are expected empty or zero. The refusal travels as
    // finished text, with the node's version as the first argument of encodeRefusal and the
    // client's as the second.
    std::vector<Case> cases = {
        {"hello", wire::encodeNodeHello(), {Kind::hello, wire::protocolVersion, "", {}, {}}},
        {"refusal",
         wire::encodeRefusal(2, 9),
         {Kind::refusal,
          0,
          "monitor protocol: the node speaks version 2, kestrel-sysop version 9",
          {},
          {}}},
        {"info line", wire::encodeInfo(info), {Kind::info, 0, "", info, {}}},
        {"80 x 25 screen",
         wire::encodeScreen(frameOf(80, 25)),
         {Kind::screen, 0, "", {}, frameOf(80, 25)}},
        {"40 x 1 screen",
         wire::encodeScreen(frameOf(40, 1)),
         {Kind::screen, 0, "", {}, frameOf(40, 1)}},
        {"132 x 50 screen",
         wire::encodeScreen(frameOf(132, 50)),
         {Kind::screen, 0, "", {}, frameOf(132, 50)}},
        {"bell", wire::encodeBell(), {Kind::bell, 0, "", {}, {}}},
        {"shell", wire::encodeShell(), {Kind::shell, 0, "", {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::NodeMessage m;
        std::size_t used = 0;
        // Followed by another message: only its own bytes are taken.
        std::string stream = c.bytes + wire::encodeBell();
        ASSERT_EQ(wire::takeNodeMessage(stream, used, m), Take::message);
        EXPECT_EQ(used, c.bytes.size());
        EXPECT_EQ(m.kind, c.expected.kind);
        // For a screen only the kind and the frame are compared; for other kinds the whole message
        // is.
        if (c.expected.kind == Kind::screen)
            EXPECT_TRUE(m.screen == c.expected.screen);
        else
            EXPECT_EQ(m, c.expected);
        // Starts at 0, so an empty buffer also has to give `more`.
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
            // An arbitrary mark: if it changes, the decoder wrote a byte count for a message that
            // is not complete.
            std::size_t none = 12345;
            ASSERT_EQ(wire::takeNodeMessage(std::string_view(c.bytes).substr(0, cut), none, m),
                      Take::more)
                << "cut at " << cut;
            EXPECT_EQ(none, 12345u);
        }
    }
}

TEST(MonitorProtocolTest, ClientMessagesRoundTripAndWaitForTheirLastByte) {
    using Kind = wire::ClientMessage::Kind;
    struct Case {
        const char* name;
        std::string bytes;
        wire::ClientMessage expected;
    };
    // The hello with version 200 must decode like any other: comparing versions is left to the
    // caller, who needs the number to name it in a refusal. A key leaves the request at `info` and
    // the version at 0.
    std::vector<Case> cases = {
        {"info hello",
         wire::encodeHello(wire::Request::info),
         {Kind::hello, wire::Request::info, wire::protocolVersion, 0}},
        {"attach hello",
         wire::encodeHello(wire::Request::attach),
         {Kind::hello, wire::Request::attach, wire::protocolVersion, 0}},
        {"hello of another version",
         wire::encodeHello(wire::Request::attach, 200),
         {Kind::hello, wire::Request::attach, 200, 0}},
        {"ALT-D", wire::encodeKey(0x2000), {Kind::key, wire::Request::info, 0, 0x2000}},
        {"Enter", wire::encodeKey(0x1C0D), {Kind::key, wire::Request::info, 0, 0x1C0D}},
        {"key of high bytes", wire::encodeKey(0xFFFF), {Kind::key, wire::Request::info, 0, 0xFFFF}},
        {"shell done", wire::encodeShellDone(), {Kind::shellDone, wire::Request::info, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::ClientMessage m;
        std::size_t used = 0;
        // The bytes of the following message must stay in the stream, which `used` shows.
        std::string stream = c.bytes + wire::encodeShellDone();
        ASSERT_EQ(wire::takeClientMessage(stream, used, m), Take::message);
        EXPECT_EQ(used, c.bytes.size());
        EXPECT_EQ(m, c.expected);
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut)
            EXPECT_EQ(wire::takeClientMessage(std::string_view(c.bytes).substr(0, cut), used, m),
                      Take::more)
                << "cut at " << cut;
    }
}

// What no peer of this version sends is refused at once, and text that never
// ends is refused once it is longer than any node's line: a peer cannot make
// the other end hold more.
TEST(MonitorProtocolTest, WhatNoPeerSendsIsBad) {
    wire::NodeMessage n;
    wire::ClientMessage c;
    std::size_t used = 0;
    // One byte over the limit. With its type byte in front it is refused, while the same text one
    // byte shorter, exactly maxTextBytes long, still gives `more`.
    const std::string longText(wire::maxTextBytes + 1, 'x');
    // The screen rows pass an explicit length of 9 because their zero bytes would otherwise end
    // the string early. Columns come right after the type and rows after that: \x85 is 133
    // columns, one more than the widest frame above, and '3' is 51 rows, one more than the
    // tallest.
    struct Case {
        const char* name;
        std::string bytes;
    } fromNode[] = {
        {"unknown type", "Z"},
        {"a client's key", wire::encodeKey(0x1C0D)},
        {"no columns", std::string("S\0\x19\0\0\x06\x07\x08\0", 9)},
        {"too many columns", std::string("S\x85\x19\0\0\x06\x07\x08\0", 9)},
        {"no rows", std::string("SP\0\0\0\x06\x07\x08\0", 9)},
        {"51 rows", std::string("SP3\0\0\x06\x07\x08\0", 9)},
        {"info line of no numbers", "Nx\ty\tz\tw\tname\n"},
        {"info line without its end", "N" + longText},
        {"refusal without its end", "E" + longText},
    };
    for (const Case& b : fromNode)
        EXPECT_EQ(wire::takeNodeMessage(b.bytes, used, n), Take::bad) << b.name;
    for (const char* bytes : {"Z", "S", "V\x02", "\n", "k"})
        EXPECT_EQ(wire::takeClientMessage(bytes, used, c), Take::bad) << bytes;
    // Just under the limit, a line is still waited for.
    EXPECT_EQ(wire::takeNodeMessage("N" + longText.substr(1), used, n), Take::more);
}

// Both ends name both versions when they differ. A node of the first
// protocol, which sent its info line straight away, is read as version 1.
TEST(MonitorProtocolTest, VersionsAreTold) {
    EXPECT_EQ(wire::versionMismatch(1, 2),
              "monitor protocol: the node speaks version 1, kestrel-sysop version 2");
    wire::NodeMessage m;
    std::size_t used = 0;
    // There is no type byte in front: the line begins with a digit. It is used up to and including
    // its line feed, and the "S" after it is left for the next call.
    const std::string old = "3\t42\t1766520000\t0\tEDDA MARSH\n";
    ASSERT_EQ(wire::takeNodeMessage(old + "S", used, m), Take::message);
    EXPECT_EQ(m.kind, wire::NodeMessage::Kind::hello);
    EXPECT_EQ(m.version, wire::unversionedProtocol);
    EXPECT_EQ(used, old.size());
    // If the two were equal, an old node would pass for one that speaks the current version.
    EXPECT_NE(wire::protocolVersion, wire::unversionedProtocol);
}

} // namespace
} // namespace kestrel
