/*
 * Builds every monitor message as a finished byte string and recognises one message at a time at
 * the front of a received buffer. The first byte selects the layout: a fixed length, a text up to
 * its line end, or a screen whose size follows from its header. No state is kept between calls: on
 * `more` the same bytes are presented again with later ones behind them, and on `message` the
 * reader moves on by `used` bytes. Only the fields of the reported kind are filled, so `kind` is
 * to be looked at first.
 */
#include "host/codec/monitor_protocol.h"

#include "common/numbers.h"

#include <algorithm>
#include <string>

namespace kestrel::host::codec::wire {

namespace {

constexpr char helloInfo = static_cast<char>(Request::info);
constexpr char helloAttach = static_cast<char>(Request::attach);
constexpr char keyType = 'K';
constexpr char shellDoneType = 'd';
constexpr char nodeHelloType = 'V';
constexpr char refusalType = 'E';
constexpr char infoType = 'N';
constexpr char screenType = 'S';
constexpr char bellType = 'B';
constexpr char shellType = 'D';
constexpr std::size_t screenHeaderBytes = 9; // 'S' and its eight header bytes

// Plain char may be signed, so without the cast a width of 132 (84h) would be read as -124 and
// fail the range check.
std::uint8_t byteAt(std::string_view in, std::size_t i) {
    return static_cast<std::uint8_t>(in[i]);
}

// The text from `from` up to its line end: `more` while none has come,
// `bad` when none comes within the limit.
Take takeLine(std::string_view in, std::size_t from, std::string_view& line, std::size_t& end) {
    // Room for the longest text and its line end: with `from` 1 the search covers bytes 0 to 1025,
    // so a text of exactly 1024 bytes is still found. `from` must not lie past the end of `in`, or
    // the subtraction below wraps.
    std::size_t limit = std::min(in.size(), from + maxTextBytes + 1);
    std::size_t nl = in.substr(0, limit).find('\n', from);
    if (nl == std::string_view::npos)
        return in.size() - from > maxTextBytes ? Take::bad : Take::more;
    line = in.substr(from, nl - from);
    // Counted from the start of the buffer, type byte included, so callers can hand it on as
    // `used`.
    end = nl + 1;
    return Take::message;
}

// A line end inside the name would end the message early. One byte replaces one byte, and UTF-8
// characters beyond ASCII stay whole, as their bytes all have bit 7 set.
std::string withoutLineEnds(std::string_view text) {
    std::string s(text);
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return s;
}

} // namespace

std::string formatInfoLine(const NodeInfoLine& info) {
    return std::to_string(info.node) + "\t" + std::to_string(info.minutesLeft) + "\t" +
           std::to_string(static_cast<long long>(info.since)) + "\t" +
           std::to_string(info.viewers) + "\t" + withoutLineEnds(info.name) + "\n";
}

// `info` is written only after all four numbers have parsed, so a refused line leaves it
// unchanged. "3<TAB>42<TAB>0<TAB>1<TAB>Guest" gives node 3, 42 minutes, since 0, one viewer and
// the name Guest.
bool parseInfoLine(std::string_view line, NodeInfoLine& info) {
    long long v[4] = {};
    std::size_t start = 0;
    for (long long& field : v) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos || !exactDecimal(line.substr(start, tab - start), field))
            return false;
        start = tab + 1;
    }
    info.node = static_cast<int>(v[0]);
    info.minutesLeft = static_cast<int>(v[1]);
    info.since = static_cast<std::time_t>(v[2]);
    info.viewers = static_cast<int>(v[3]);
    // The name is all that follows the fourth tab; it may be empty, but that tab must be there.
    info.name = std::string(line.substr(start));
    return true;
}

std::string versionMismatch(int nodeVersion, int clientVersion) {
    return "monitor protocol: the node speaks version " + std::to_string(nodeVersion) +
           ", kestrel-sysop version " + std::to_string(clientVersion);
}

std::string encodeHello(Request request, int version) {
    // The braces make a string of these two characters; parentheses would read the first as a
    // repeat count.
    return {static_cast<char>(request), static_cast<char>(version)};
}

std::string encodeKey(std::uint16_t keyWord) {
    // Low byte first on any machine: 011Bh goes out as 'K' 1Bh 01h. A zero byte is ordinary data,
    // as the string carries its length.
    return {keyType, static_cast<char>(keyWord & 0xFF), static_cast<char>(keyWord >> 8)};
}

std::string encodeShellDone() {
    return {shellDoneType};
}

std::string encodeNodeHello(int version) {
    return {nodeHelloType, static_cast<char>(version)};
}

std::string encodeRefusal(int nodeVersion, int clientVersion) {
    return refusalType + versionMismatch(nodeVersion, clientVersion) + "\n";
}

std::string encodeInfo(const NodeInfoLine& info) {
    return infoType + formatInfoLine(info);
}

std::string encodeScreen(const std::uint8_t* cells, int columns, int rows,
                         const CursorState& cursor, std::uint8_t flags) {
    // An 80 x 25 screen has 4000 bytes of cells, so its message is 4009 bytes long. Sizes outside
    // 1 to maxScreenColumns and 1 to maxScreenRows are refused by takeNodeMessage.
    auto bytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 2;
    std::string f;
    f.reserve(screenHeaderBytes + bytes);
    f += screenType;
    // Every header field is one byte; a value above 255 wraps.
    for (int v : {columns, rows, cursor.column, cursor.row})
        f += static_cast<char>(static_cast<std::uint8_t>(v));
    f += static_cast<char>(cursor.startLine);
    f += static_cast<char>(cursor.endLine);
    f += static_cast<char>(cursor.cellHeight);
    f += static_cast<char>(flags);
    f.append(reinterpret_cast<const char*>(cells), bytes);
    return f;
}

std::string encodeScreen(const ScreenFrame& frame) {
    // The length comes from columns and rows, not from the vector, so `cells` must hold at least
    // that many bytes.
    return encodeScreen(frame.cells.data(), frame.columns, frame.rows, frame.cursor, frame.flags);
}

std::string encodeBell() {
    return {bellType};
}

std::string encodeShell() {
    return {shellType};
}

Take takeClientMessage(std::string_view in, std::size_t& used, ClientMessage& message) {
    if (in.empty()) return Take::more;
    switch (in[0]) {
    case helloInfo:
    case helloAttach:
        if (in.size() < 2) return Take::more;
        message.kind = ClientMessage::Kind::hello;
        message.request = static_cast<Request>(in[0]);
        // Any version is accepted here; comparing it with protocolVersion is left to the caller.
        message.version = byteAt(in, 1);
        used = 2;
        return Take::message;
    case keyType:
        if (in.size() < 3) return Take::more;
        message.kind = ClientMessage::Kind::key;
        message.keyWord = static_cast<std::uint16_t>(byteAt(in, 2) << 8 | byteAt(in, 1));
        used = 3;
        return Take::message;
    case shellDoneType:
        message.kind = ClientMessage::Kind::shellDone;
        used = 1;
        return Take::message;
    // An unknown type has no known length, so there is no next message to skip to.
    default: return Take::bad;
    }
}

Take takeNodeMessage(std::string_view in, std::size_t& used, NodeMessage& message) {
    if (in.empty()) return Take::more;
    std::string_view line;
    std::size_t end = 0;
    switch (in[0]) {
    case nodeHelloType:
        if (in.size() < 2) return Take::more;
        message.kind = NodeMessage::Kind::hello;
        message.version = byteAt(in, 1);
        used = 2;
        return Take::message;
    case refusalType: {
        Take t = takeLine(in, 1, line, end);
        if (t != Take::message) return t;
        message.kind = NodeMessage::Kind::refusal;
        message.text = std::string(line);
        used = end;
        return Take::message;
    }
    case infoType: {
        Take t = takeLine(in, 1, line, end);
        if (t != Take::message) return t;
        // Parsed before `kind` is set, so a bad line changes nothing in `message`.
        if (!parseInfoLine(line, message.info)) return Take::bad;
        message.kind = NodeMessage::Kind::info;
        used = end;
        return Take::message;
    }
    case screenType: {
        if (in.size() < screenHeaderBytes) return Take::more;
        int columns = byteAt(in, 1);
        int rows = byteAt(in, 2);
        // Checked before waiting for the cells: a reader never waits for more than 132 x 50 x 2 =
        // 13200 bytes of them, and the product below cannot overflow.
        if (columns < 1 || columns > maxScreenColumns || rows < 1 || rows > maxScreenRows)
            return Take::bad;
        std::size_t bytes = static_cast<std::size_t>(columns * rows * 2);
        // The header is known to be complete here, so the subtraction cannot wrap.
        if (in.size() - screenHeaderBytes < bytes) return Take::more;
        ScreenFrame& s = message.screen;
        s.columns = columns;
        s.rows = rows;
        s.cursor.column = byteAt(in, 3);
        s.cursor.row = byteAt(in, 4);
        s.cursor.startLine = byteAt(in, 5);
        s.cursor.endLine = byteAt(in, 6);
        s.cursor.cellHeight = byteAt(in, 7);
        s.flags = byteAt(in, 8);
        const auto* cells = reinterpret_cast<const std::uint8_t*>(in.data() + screenHeaderBytes);
        s.cells.assign(cells, cells + bytes);
        message.kind = NodeMessage::Kind::screen;
        used = screenHeaderBytes + bytes;
        return Take::message;
    }
    case bellType:
        message.kind = NodeMessage::Kind::bell;
        used = 1;
        return Take::message;
    case shellType:
        message.kind = NodeMessage::Kind::shell;
        used = 1;
        return Take::message;
    default:
        if (in[0] >= '0' && in[0] <= '9') {
            // A node of the first protocol: its info line came first.
            Take t = takeLine(in, 0, line, end);
            // The text starts at byte 0, as the digit belongs to the line and is no type byte. The
            // line is consumed whole but its contents are not reported, only the version.
            if (t != Take::message) return t;
            message.kind = NodeMessage::Kind::hello;
            message.version = unversionedProtocol;
            used = end;
            return Take::message;
        }
        return Take::bad;
    }
}

} // namespace kestrel::host::codec::wire
