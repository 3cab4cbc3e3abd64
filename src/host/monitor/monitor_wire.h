// What a node and kestrel-sysop say to each other over the node's monitor
// socket, DOOR_DIR/.kestrel/node-PID.sock (a Unix stream socket, mode 0600).
//
// The client's first byte is its request: 'I' asks for the node's info line
// (the node sends it and closes), 'A' attaches a viewer. A viewer gets the
// info line, then frames from the node:
//   'S' rows column row cursorStart cursorEnd cellHeight flags, then
//       rows x 160 bytes of video memory (character, attribute);
//       flags bit 0: the node's Scroll Lock is on
//   'B' the bell sounded
//   'D' run the sysop's shell now; the node waits for 'd'
// and sends the node:
//   'K' low high   a BIOS key word (scan code high, character low)
//   'd'            the shell has ended
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrel::host::monitor::wire {

constexpr char requestInfo = 'I';
constexpr char requestAttach = 'A';
constexpr char frameScreen = 'S';
constexpr char frameBell = 'B';
constexpr char frameShell = 'D';
constexpr char frameKey = 'K';
constexpr char frameShellDone = 'd';

constexpr int screenHeaderBytes = 8; // 'S' and its seven header bytes
constexpr int bytesPerRow = 160;
constexpr int maxScreenRows = 50;
constexpr std::uint8_t flagScrollLock = 0x01;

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
bool parseInfoLine(const std::string& line, NodeInfoLine& info);

constexpr const char* socketPrefix = "node-";
constexpr const char* socketSuffix = ".sock";

// The names of the node sockets in the folder open as `dirFd`, in the order
// of their process numbers. Sockets left by a node that died without its
// clean-up (SIGKILL) refuse connections; they are removed on the way.
std::vector<std::string> nodeSockets(int dirFd);

// Connects to the socket `name` in the folder open as `dirFd`: a blocking
// stream socket, or -1 with errno set (EAGAIN: the node takes no more
// connections now; ECONNREFUSED: nobody listens there).
int connectNode(int dirFd, const std::string& name);

// The user at the other end of a connected Unix socket (SO_PEERCRED);
// false when it cannot be told.
bool peerUser(int fd, uid_t& uid);
// The peer is user `uid`.
bool peerIsUser(int fd, uid_t uid);

// The process number in a socket's name (0 when it is not a node's name).
int pidOfSocket(const std::string& name);

} // namespace kestrel::host::monitor::wire
