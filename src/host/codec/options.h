// Host options: arguments starting with "--" are the host's and are taken off
// the command line before the door sees it; everything else is the DOS
// command line, unchanged.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::host::codec {

enum class ConsoleMode { automatic, tty, none };
enum class ScrollLockMode { automatic, on, off, file };
enum class SpeakerMode { automatic, none, wav };

// What a serial port of the PC is wired to.
enum class LineKind { automatic, stdio, fd, tty, tcp, none };
struct LineWiring {
    LineKind kind = LineKind::automatic;
    int fd = -1;      // fd:N
    std::string path; // tty:PATH; tcp:HOST:PORT: the host
    int port = 0;     // tcp:HOST:PORT
    bool operator==(const LineWiring&) const = default;
};
enum class TelnetMode { automatic, on, off };
enum class Charset { cp437, utf8 };

struct Options {
    bool help = false;
    bool version = false;
    ConsoleMode console = ConsoleMode::automatic;
    ScrollLockMode scrollLock = ScrollLockMode::automatic;
    std::string scrollLockFile;
    LineWiring line;                                // --line: every port
    std::array<std::optional<LineWiring>, 4> com{}; // --com1..--com4: one port each
    TelnetMode telnet = TelnetMode::automatic;
    Charset charset = Charset::cp437;
    SpeakerMode speaker = SpeakerMode::automatic;
    std::string speakerFile; // the WAV file for SpeakerMode::wav
    std::vector<std::string> dosArguments;

    // The wiring of COM1..COM4 (index 0..3): --comN where given, else --line.
    LineWiring lineFor(int index) const;
};

struct ParseResult {
    Options options;
    std::string error; // empty when the command line was understood
};

// Parses auto, stdio, fd:N, tty:PATH, tcp:HOST:PORT or none; false when it
// is none of them. An IPv6 host is written in brackets: tcp:[::1]:2323.
bool parseLineWiring(const std::string& value, LineWiring& wiring);

ParseResult parseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string optionsHelp(const std::string& programName);

} // namespace kestrel::host::codec
