// How a run starts: a help request, a session the kit logs on itself, or a
// board's session. One rule over what is known before anything is drawn,
// asked by the host before it opens the door directory's folder, by the
// driver before it shows the help and by the kit before it settles the line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::host {

enum class StartKind {
    helpRequest, // "?" or "/?" first: the hot-key help, asked for by hand
    kitLogon,    // the kit logs on itself: a /L, /S or /M switch, or the board configured
    boardStart,  // a board's session: its drop file names the caller
};

struct StartFacts {
    std::vector<std::string> arguments; // the door's command words, host options removed
    // What the configuration's last BBSTYPE line says: a session the kit logs
    // on itself (true) or a board's (false; also a word no board has, which
    // ends the run with its error). Nothing: no configuration, no such line,
    // or not read (a switch decides first).
    std::optional<bool> configuredKitLogon;
};

StartKind decideStart(const StartFacts& facts);

// A /L, /S or /M switch (either case) among the words: the kit logs on
// itself whatever the configuration says.
bool logonSwitchGiven(const std::vector<std::string>& arguments);

// The first word of the command tail as DOS splits it: at any character up
// to 32.
std::string firstDosWord(const std::vector<std::string>& arguments);

} // namespace kestrel::host
