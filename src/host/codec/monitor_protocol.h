// What a node and kestrel-sysop say to each other over the node's monitor
// socket, both ways, as bytes. host/monitor/ carries them; nothing else
// builds or reads a message.
//
// A client opens with its hello: its request and the protocol version it
// speaks ('I' v: the node's info line, then the node closes; 'A' v: attach a
// viewer). The node answers with a hello of its own ('V' v) when the
// versions agree, else with a refusal ('E' text '\n', naming both) and
// closes. After its hello the node sends:
//   'N' info line '\n'       (see formatInfoLine; first to every client)
//   'S' columns rows column row cursorStart cursorEnd cellHeight flags,
//       then rows x columns cells of two bytes (character, attribute);
//       flags bit 0: the node's Scroll Lock is on
//   'B'                      the bell sounded
//   'D'                      run the sysop's shell now; the node waits for 'd'
// and a viewer sends the node:
//   'K' low high             a BIOS key word (scan code high, character low)
//   'd'                      the shell has ended
// A node from before the versions (1) answered with its info line at once,
// which begins with a digit: that is read as its hello.
#pragma once

#include "host/host.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::host::codec::wire {

// Raised whenever a message changes its meaning or its bytes.
constexpr int protocolVersion = 2;
// The version of a node that sent no hello.
constexpr int unversionedProtocol = 1;

constexpr int maxScreenColumns = 132;
constexpr int maxScreenRows = 50;
// An info line or a refusal longer than this is not a node speaking.
constexpr std::size_t maxTextBytes = 1024;
constexpr std::uint8_t flagScrollLock = 0x01;

enum class Request : char { info = 'I', attach = 'A' };

// A node as its info line tells it.
struct NodeInfoLine {
    int node = 0;        // 0: the door is still starting
    int minutesLeft = 0; // of the caller's time
    std::time_t since = 0;
    int viewers = 0;
    std::string name; // UTF-8
    bool operator==(const NodeInfoLine&) const = default;
};

// "node<TAB>minutes<TAB>since<TAB>viewers<TAB>name\n"; tabs and line ends in
// the name become spaces.
std::string formatInfoLine(const NodeInfoLine& info);
// False when `line` (without its line end) is not an info line.
bool parseInfoLine(std::string_view line, NodeInfoLine& info);

// The node's picture as a frame carries it.
struct ScreenFrame {
    int columns = 80;
    int rows = 0;
    CursorState cursor;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> cells; // rows x columns x 2 bytes
    bool operator==(const ScreenFrame& o) const {
        return columns == o.columns && rows == o.rows && cursor.column == o.cursor.column &&
               cursor.row == o.cursor.row && cursor.startLine == o.cursor.startLine &&
               cursor.endLine == o.cursor.endLine && cursor.cellHeight == o.cursor.cellHeight &&
               flags == o.flags && cells == o.cells;
    }
};

// The refusal's text: both versions, the node's first.
std::string versionMismatch(int nodeVersion, int clientVersion);

// What the client sends.
std::string encodeHello(Request request, int version = protocolVersion);
std::string encodeKey(std::uint16_t keyWord);
std::string encodeShellDone();

// What the node sends. `cells` holds rows x columns x 2 bytes; the cursor's
// column and row are sent as bytes (0-255).
std::string encodeNodeHello(int version = protocolVersion);
std::string encodeRefusal(int nodeVersion, int clientVersion);
std::string encodeInfo(const NodeInfoLine& info);
std::string encodeScreen(const std::uint8_t* cells, int columns, int rows,
                         const CursorState& cursor, std::uint8_t flags);
std::string encodeScreen(const ScreenFrame& frame);
std::string encodeBell();
std::string encodeShell();

// How far a look at the bytes came: one whole message (its bytes counted in
// `used`), not all of it yet, or bytes no peer of this version sends.
enum class Take { message, more, bad };

struct ClientMessage {
    enum class Kind { hello, key, shellDone } kind = Kind::hello;
    Request request = Request::info; // hello
    int version = 0;                 // hello
    std::uint16_t keyWord = 0;       // key
    bool operator==(const ClientMessage&) const = default;
};
Take takeClientMessage(std::string_view in, std::size_t& used, ClientMessage& message);

struct NodeMessage {
    enum class Kind { hello, refusal, info, screen, bell, shell } kind = Kind::hello;
    int version = 0;   // hello
    std::string text;  // refusal, without its line end
    NodeInfoLine info; // info
    ScreenFrame screen;
    bool operator==(const NodeMessage&) const = default;
};
Take takeNodeMessage(std::string_view in, std::size_t& used, NodeMessage& message);

} // namespace kestrel::host::codec::wire
