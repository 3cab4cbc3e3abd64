// Host options: arguments starting with "--" are the host's and are taken off
// the command line before the door sees it; everything else is the DOS
// command line, unchanged.
#pragma once

#include <string>
#include <vector>

namespace kestrel::host {

enum class ConsoleMode { automatic, tty, none };
enum class ScrollLockMode { automatic, on, off, file };
enum class SpeakerMode { automatic, none, wav };

struct Options {
    bool help = false;
    bool version = false;
    ConsoleMode console = ConsoleMode::automatic;
    ScrollLockMode scrollLock = ScrollLockMode::automatic;
    std::string scrollLockFile;
    SpeakerMode speaker = SpeakerMode::automatic;
    std::string speakerFile; // the WAV file for SpeakerMode::wav
    std::vector<std::string> dosArguments;
};

struct ParseResult {
    Options options;
    std::string error; // empty when the command line was understood
};

ParseResult parseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string optionsHelp(const std::string& programName);

} // namespace kestrel::host
