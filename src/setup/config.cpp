#include "setup/config.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "pc/textfile.h"
#include "setup/boards.h"
#include "setup/door_session.h"

#include <vector>

namespace kestrel::setup {

Configuration configuration;

namespace {

constexpr char bell = 7;

// Empty, ';' in the first or second column, or nothing but spaces.
bool skippedLine(const Text& line) {
    if (line.empty()) return true;
    if (line[0] == ';' || (line.size() > 1 && line[1] == ';')) return true;
    return line.view().find_first_not_of(' ') == std::string_view::npos;
}

// Gives an empty view when there are only spaces, since substr at npos would throw.
std::string_view skipSpaces(std::string_view s) {
    std::size_t i = s.find_first_not_of(' ');
    return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

// Leaves the separating spaces in front; callers drop them with skipSpaces.
std::string_view skipWord(std::string_view s) {
    std::size_t i = s.find(' ');
    return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

// Here value is upper case, for matching words, while rest keeps its letter case for names. When a
// keyword appears twice the later line wins, and COMPORT and FORCECOM share one field.
void applyLine(const Text& line, std::string_view fileName) {
    PString<80> keyword = lineWord(line, 1);
    PString<80> value = lineWord(line, 2);
    PString<80> rest = lineRest(line);
    DoorSession& s = doorSession;
    auto number = [&] { return parseNumber(value.view()); };
    // What a sysop reading the board's log needs to find the line.
    auto badValue = [&]() -> std::string {
        return std::string(keyword.view()) + " " + std::string(value.view()) + " in " +
               pc::dosFullPath(fileName);
    };

    // Narrowing stores keep the low bits on purpose: the field's width decides.
    if (keyword == "NODIRECT")
        s.noDirectVideo = true;
    else if (keyword == "QUIET")
        s.quietMode = true;
    else if (keyword == "FORCECOM")
        s.configuredPort = static_cast<std::uint8_t>(number());
    else if (keyword == "COLOR")
        s.localColour = true;
    else if (keyword == "MONO")
        s.localColour = false;
    else if (keyword == "SYSOPFIRST")
        s.sysopFirstName = rest;
    else if (keyword == "SYSOPLAST")
        s.sysopLastName = rest;
    else if (keyword == "BBSNAME")
        s.bbsName = rest;
    else if (keyword == "BBSTYPE") {
        // A match must return here, because the statement after this block rejects the value.
        if (const Board* row = findBoardWord(value.view())) {
            s.bbsType = row->code;
            return;
        }
        invalidParameter(badValue());
    } else if (keyword == "STATUS") {
        if (value == "ON")
            s.statusLine = true;
        else if (value == "OFF")
            s.statusLine = false;
        else
            invalidParameter(badValue());
    } else if (keyword == "MAXTIME")
        s.maxTime = static_cast<std::uint16_t>(number());
    else if (keyword == "INTERNAL")
        s.useFossil = false;
    else if (keyword == "STATFORE")
        s.statusForeground = static_cast<std::uint8_t>(number());
    else if (keyword == "STATBACK")
        s.statusBackground = static_cast<std::uint8_t>(number());
    else if (keyword == "COLOR1")
        s.oneMeansColour = true;
    else if (keyword == "43LINE")
        s.fortyThreeLines = true;
    else if (keyword == "COMPORT")
        s.configuredPort = static_cast<std::uint8_t>(number());
    else if (keyword == "SOUNDBLASTER")
        s.soundBlaster = true;
    else if (keyword == "SBINT")
        s.soundBlasterIrq = static_cast<std::uint16_t>(number());
    else if (keyword == "SBADDR")
        s.soundBlasterPort = static_cast<std::uint16_t>(number());
    else if (keyword == "LOCKBAUD")
        s.lockedBaud = static_cast<std::uint16_t>(number());
    // Any other keyword has no effect.
}

} // namespace

// Cuts at the next space after skipping leading spaces and, for word 2, the first word and its
// gap. The line "  bbstype  wildcat" gives BBSTYPE for 1 and WILDCAT for 2; an n other than 2
// gives the first word.
PString<80> lineWord(const Text& line, int n) {
    std::string_view s = skipSpaces(line.view());
    if (n == 2) s = skipSpaces(skipWord(s));
    std::size_t end = s.find(' ');
    if (end != std::string_view::npos) s = s.substr(0, end);
    return upperCase(PString<80>(s));
}

// The line "BBSNAME  My Board  " gives "My Board": spaces inside the text stay.
PString<80> lineRest(const Text& line) {
    std::string_view s = skipSpaces(skipWord(skipSpaces(line.view())));
    std::size_t last = s.find_last_not_of(' ');
    s = last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
    return PString<80>(s);
}

void configError(std::string_view message, std::string_view detail) {
    std::string line(message);
    if (!detail.empty()) line += ": " + std::string(detail);
    pc::reportError(line);
    pc::writeChar(bell);
    pc::writeChar(bell);
    pc::writeLine("ERROR: " + Text(message));
    pc::writeChar(bell);
    pc::writeChar(bell);
    // The callers end the run straight after this, so the pause keeps the message on screen long
    // enough to read.
    pc::delay(2000);
}

void invalidParameter(std::string_view detail) {
    configError("Invalid parameter", detail);
    pc::terminate(0);
}

// Clears the logon choice, node mark and drop path first, so these come from the command line
// alone. The locked speed keeps the file's value unless /B is given. Arguments that are not a
// known switch are ignored.
void readCommandLine() {
    DoorSession& s = doorSession;
    configuration.logonOverride = LogonOverride::none;
    configuration.nodeSwitch = false;
    s.dropPath.clear();
    for (const Text& word : pc::paramList()) {
        Text arg = upperCase(word);
        // The length test comes first because arg[1] and substr(2) below need two characters; a
        // lone slash is skipped.
        if (arg.size() < 2 || arg[0] != '/') continue;
        std::string_view value = arg.view().substr(2);
        switch (arg[1]) {
        case 'M': configuration.logonOverride = LogonOverride::maintenance; break;
        case 'L': configuration.logonOverride = LogonOverride::local; break;
        case 'S': configuration.logonOverride = LogonOverride::sysop; break;
        case 'N':
            // Keeps the low 8 bits, so 259 is stored as 3. A 0 still there after the drop file is
            // read becomes 1 in readDropFile.
            s.nodeNumber = static_cast<std::uint8_t>(parseNumber(value));
            configuration.nodeSwitch = true;
            break;
        case 'B': s.lockedBaud = static_cast<std::uint16_t>(parseNumber(value)); break;
        case 'P':
            // At most 253 characters here, so the backslash always fits.
            s.dropPath = value;
            if (value.empty() || value.back() != '\\') s.dropPath.append('\\');
            break;
        default: break;
        }
    }
    switch (configuration.logonOverride) {
    case LogonOverride::none: break;
    case LogonOverride::maintenance: s.bbsType = board::maintenance; break;
    case LogonOverride::local: s.bbsType = board::local; break;
    case LogonOverride::sysop: s.bbsType = board::sysop; break;
    }
}

void readConfiguration(const Text& fileName) {
    DoorSession& s = doorSession;
    s.maxTime = 999;
    s.quietMode = false;
    s.localColour = true;
    s.sysopFirstName = "Jorin";
    s.sysopLastName = "Pellam";
    s.bbsName = "The Vandor BBS";
    s.bbsType = board::local;
    s.comPort = 1;
    s.configuredPort = 1;
    s.statusForeground = 14;
    s.statusBackground = 1;
    s.statusLine = true;
    s.noDirectVideo = false;
    s.oneMeansColour = true;
    s.fortyThreeLines = false;
    s.useFossil = true;
    s.soundBlaster = false;
    s.soundBlasterIrq = 7;
    s.soundBlasterPort = 544;
    s.lockedBaud = 0;

    TextFile file;
    if (std::uint16_t error = textOpen(file, fileName.view()); error != 0) {
        std::string why = pc::dosFailureText(error);
        configError(("Configuration file, " + fileName + ", is missing!").view(),
                    why.empty() ? pc::dosFullPath(fileName.view()) : why);
        pc::terminate(0);
    }
    // A read error in the middle of the file stops the run inside textReadLine.
    while (!textEof(file)) {
        Text line = textReadLine(file);
        if (!skippedLine(line)) applyLine(line, fileName.view());
    }
    textClose(file);

    readCommandLine();
}

} // namespace kestrel::setup
