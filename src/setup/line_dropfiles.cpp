#include "setup/line_dropfiles.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "setup/config.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"

#include <cstdint>

namespace kestrel::setup {

void splitName(const Text& name, PString<30>& firstName, PString<30>& lastName) {
    firstName.clear();
    lastName.clear();
    std::size_t space = name.find(' ');
    if (space == Text::npos) space = name.size();
    firstName = name.view().substr(0, space);
    for (std::size_t i = space; i < name.size(); ++i)
        if (name[i] != ' ') lastName.append(static_cast<char>(name[i]));
}

std::int16_t chainMinutes(const Text& secondsLine) {
    std::string_view s = secondsLine.view();
    std::size_t start = s.find_first_not_of(' ');
    s = start == std::string_view::npos ? std::string_view{} : s.substr(start);
    // Seconds are written as "2700.00" by some boards and "2700" by others:
    // only the whole seconds before the point count.
    s = s.substr(0, s.find('.'));
    return static_cast<std::int16_t>(parseNumber(s) / 60);
}

std::uint8_t doorSysPort(const Text& line) {
    // "COM1:" less "COM" is "1:"; its second character, the colon, goes too.
    Text rest = line.substr(3);
    rest.erase(1, 1);
    return numberIn<std::uint8_t>(rest);
}

void readChainTxt() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening file \"Chain.txt\"");
    DropFileLines file("chain.txt", "Error in opening \"Chain.txt\"");
    splitName(file.line(2), s.userFirstName, s.userLastName);
    s.accessLevel = numberIn<std::uint16_t>(file.line(11));
    bool ansi = file.line(14) != "0";
    s.graphicsType = ansi ? 3 : 1;
    s.ansiGraphics = ansi;
    s.localMode = file.line(15) == "0";
    s.timeLimit = chainMinutes(file.line(16));
    s.baudRate = numberIn<std::uint16_t>(file.line(20));
    s.comPort = numberIn<std::uint8_t>(file.line(21));
    s.bbsName = file.line(22);
    splitName(file.line(23), s.sysopFirstName, s.sysopLastName);
    file.close();
}

void readCallinfoBbs() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening file \"Callinfo.bbs\".");
    DropFileLines file("callinfo.bbs", "Error in opening \"Callinfo.bbs\"");
    splitName(file.line(1), s.userFirstName, s.userLastName);
    s.accessLevel = numberIn<std::uint16_t>(file.line(4));
    s.timeLimit = numberIn<std::int16_t>(file.line(5));
    bool colour = upperCase(file.line(6)) == "COLOR";
    s.graphicsType = colour ? 3 : 1;
    s.ansiGraphics = colour;
    s.localMode = upperCase(file.line(28)) != "REMOTE";
    // "COM2": the digit after COM alone; a line too short for it gives 0.
    Text port = file.line(29);
    s.comPort = port.size() < 4 ? 0 : numberIn<std::uint8_t>(port.substr(3, 1));
    s.baudRate = numberIn<std::uint16_t>(file.line(31));
    file.close();
}

void readDoorSys() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening \"DOOR.SYS\".");
    DropFileLines file("DOOR.SYS", "Cannot load DOOR.SYS");
    s.comPort = doorSysPort(file.line(1));
    s.localMode = s.comPort == 0;
    s.baudRate = lineSpeed(file.line(5));
    splitName(upperCase(file.line(10)), s.userFirstName, s.userLastName);
    s.accessLevel = numberIn<std::uint16_t>(file.line(15));
    s.timeLimit = numberIn<std::int16_t>(file.line(19));
    s.graphicsType = file.line(20) == "GR" ? 3 : 1;
    file.close();
}

std::uint16_t lineSpeed(const Text& line) {
    std::int32_t bps = parseNumber(line.view());
    if (bps > 65535) return 65535;
    return static_cast<std::uint16_t>(bps); // the number rule's low 16 bits otherwise
}

void readDoor32Sys() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening \"DOOR32.SYS\".");
    DropFileLines file("DOOR32.SYS", "Cannot load DOOR32.SYS");
    // Line 1: 0 local, 1 serial, 2 telnet. Line 2: the handle of the
    // caller's connection, an inherited descriptor on Linux.
    std::int32_t commType = parseNumber(file.line(1).view());
    std::int32_t handle = parseNumber(file.line(2).view());
    // A handle above 2 names the caller's descriptor whatever the comm type
    // (one package writes 0 for every caller); the host decides whether it
    // is a live socket or terminal. 0, -1 and the standard descriptors are
    // none: the caller is then on standard input and output.
    s.callerHandle = handle > 2 ? handle : -1;
    // Comm type 0 with handle -1 is a board's stdio mode, a remote caller.
    s.localMode = commType != 1 && commType != 2 && handle != -1;
    s.baudRate = lineSpeed(file.line(3));
    // Line 4, the board software and version, and line 5, the user record
    // number, are not used.
    Text realName = upperCase(file.line(6));
    Text alias = upperCase(file.line(7));
    splitName(realName.empty() ? alias : realName, s.userFirstName, s.userLastName);
    s.accessLevel = numberIn<std::uint16_t>(file.line(8));
    s.timeLimit = numberIn<std::int16_t>(file.line(9)); // minutes; MAXTIME caps it
    // 0 ASCII; 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGraphics all draw ANSI colour.
    s.graphicsType = parseNumber(file.line(10).view()) >= 1 ? 3 : 1;
    Text node = file.line(11);
    if (!configuration.nodeSwitch && !node.empty()) s.nodeNumber = numberIn<std::uint8_t>(node);
    file.close();
}

void splitInfoName(const Text& line, PString<30>& firstName, PString<30>& lastName) {
    firstName.clear();
    lastName.clear();
    bool inLastName = false;
    for (std::size_t i = 0; i < line.size() && i < 25; ++i) {
        std::uint8_t c = line[i];
        if (c == ' ' || c == 0)
            inLastName = true;
        else if (inLastName)
            lastName.append(static_cast<char>(c));
        else
            firstName.append(static_cast<char>(c));
    }
}

void readInfoBbs() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening file \"info.bbs\"");
    DropFileLines file("info.bbs", "Error in opening \"info.bbs\"");
    splitInfoName(file.line(1), s.userFirstName, s.userLastName);
    s.baudRate = numberIn<std::uint16_t>(file.line(2));
    s.comPort = numberIn<std::uint8_t>(file.line(3));
    s.accessLevel = numberIn<std::uint16_t>(file.line(4));
    s.localMode = upperCase(file.line(5)) == "TRUE";
    s.timeLimit = numberIn<std::int16_t>(file.line(7));
    bool ansi = file.line(8) == "TRUE";
    s.graphicsType = ansi ? 3 : 1;
    s.ansiGraphics = ansi;
    file.line(9);
    file.close();
}

void readSfdoorsDat() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening \"SFDOORS.DAT\".");
    DropFileLines file("SFDOORS.DAT", "Cannot load SFDOORS.DAT");
    splitName(upperCase(file.line(2)), s.userFirstName, s.userLastName);
    s.baudRate = numberIn<std::uint16_t>(file.line(5));
    s.localMode = s.baudRate == 0;
    // The port comes after the speed and decides.
    s.comPort = numberIn<std::uint8_t>(file.line(6));
    s.localMode = s.comPort == 0;
    s.timeLimit = numberIn<std::int16_t>(file.line(7));
    s.graphicsType = upperCase(file.line(10)) == "TRUE" ? 3 : 1;
    s.accessLevel = numberIn<std::uint16_t>(file.line(11));
    file.close();
}

void readJumperDat() {
    DoorSession& s = doorSession;
    s.localMode = false;
    s.accessLevel = 0; // the file gives no level
    pc::writeLine("Opening JUMPER.DAT");
    DropFileLines file("JUMPER.DAT", "Cannot open JUMPER.DAT");
    s.userFirstName = file.line(5);
    s.userLastName = file.line(6);
    s.timeLimit = numberIn<std::int16_t>(file.line(8));
    s.comPort = numberIn<std::uint8_t>(file.line(9));
    if (s.comPort == 0) s.localMode = true;
    s.baudRate = numberIn<std::uint16_t>(file.line(10));
    if (s.baudRate == 0) s.localMode = true;
    Text extended = file.line(15);
    Text ansi = file.line(16);
    s.graphicsType = 1;
    if (extended == "TRUE" && ansi == "FALSE") s.graphicsType = 2;
    if (ansi == "TRUE") s.graphicsType = 3;
    file.close();
}

} // namespace kestrel::setup
