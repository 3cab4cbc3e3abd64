// The configuration file and the command line.
#pragma once

#include "common/pstring.h"

#include <cstdint>
#include <string_view>

namespace kestrel::setup {

// A logon chosen on the command line; it wins over BBSTYPE.
enum class LogonOverride : std::uint8_t { none, maintenance, local, sysop };

struct Configuration {
    // The last of /M, /L and /S; none when the command line gives no logon.
    LogonOverride logonOverride = LogonOverride::none;
    // The command line gave /N: it wins over a node number in the drop file.
    bool nodeSwitch = false;
};
extern Configuration configuration;

// Gives every configuration field of the session its default, applies the
// keyword lines of the file, then the command line. Ends the run (exit code 0)
// when the file cannot be opened or a value is invalid.
void readConfiguration(const Text& fileName);
// The error display of the local console: bells, "ERROR: " and the message,
// bells, a 2-second pause. Does not end the run. The message also goes to
// standard error, followed by `detail` (the file, keyword and value concerned)
// when given: under a board there is usually no local screen to read it on.
void configError(std::string_view message, std::string_view detail = {});
// `detail`: the keyword and value that were not understood, and the file.
[[noreturn]] void invalidParameter(std::string_view detail = {});

// Word n (1 or 2) of a line, upper case; empty when there is none. Words are
// separated by runs of spaces only.
PString<80> lineWord(const Text& line, int n);
// The line after its first word and the spaces that follow it, trailing
// spaces removed, letter case kept.
PString<80> lineRest(const Text& line);

// Applies the command-line arguments (after the file): the switches /M, /L,
// /S, /N, /P and /B, then the logon override.
void readCommandLine();

} // namespace kestrel::setup
