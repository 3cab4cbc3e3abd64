/*
 * Reads three drop files that hold one value per line and stores the values straight into
 * doorSession. Each reader opens its file, then asks for lines in rising order, handing the same
 * read counter to every call so that the position carries over from one to the next. A new field
 * must be fetched at its place in that order. A failed open does not return, so the code after it
 * can count on an open file, which the reader closes at its end.
 */
#include "setup/text_dropfiles2.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "pc/textfile.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"
#include "setup/text_dropfiles.h"

#include <cstdint>

namespace kestrel::setup {

// "JOHN VAN DYKE" gives JOHN and VANDYKE: separators are dropped and never switch back to the
// first name. A line that starts with a space leaves the first name empty.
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
    TextFile file;
    openDropFile(file, "info.bbs", "Error in opening \"info.bbs\"");
    int read = 0;
    splitInfoName(readLineNumber(file, read, 1), s.userFirstName, s.userLastName);
    s.baudRate = numberIn<std::uint16_t>(readLineNumber(file, read, 2));
    s.comPort = numberIn<std::uint8_t>(readLineNumber(file, read, 3));
    s.accessLevel = numberIn<std::uint16_t>(readLineNumber(file, read, 4));
    s.localMode = upperCase(readLineNumber(file, read, 5)) == "TRUE";
    s.timeLimit = numberIn<std::int16_t>(readLineNumber(file, read, 7));
    bool ansi = readLineNumber(file, read, 8) == "TRUE";
    s.graphicsType = ansi ? 3 : 1;
    s.ansiGraphics = ansi;
    readLineNumber(file, read, 9);
    textClose(file);
}

void readSfdoorsDat() {
    DoorSession& s = doorSession;
    pc::writeLine("Opening \"SFDOORS.DAT\".");
    TextFile file;
    openDropFile(file, "SFDOORS.DAT", "Cannot load SFDOORS.DAT");
    int read = 0;
    splitName(upperCase(readLineNumber(file, read, 2)), s.userFirstName, s.userLastName);
    s.baudRate = numberIn<std::uint16_t>(readLineNumber(file, read, 5));
    s.localMode = s.baudRate == 0;
    // The port comes after the speed and decides.
    s.comPort = numberIn<std::uint8_t>(readLineNumber(file, read, 6));
    // Speed 0 with port 2 ends as a remote caller, and speed 9600 with port 0 as a local one.
    s.localMode = s.comPort == 0;
    s.timeLimit = numberIn<std::int16_t>(readLineNumber(file, read, 7));
    s.graphicsType = upperCase(readLineNumber(file, read, 10)) == "TRUE" ? 3 : 1;
    s.accessLevel = numberIn<std::uint16_t>(readLineNumber(file, read, 11));
    textClose(file);
}

void readJumperDat() {
    DoorSession& s = doorSession;
    // Starts as remote so that a value left in the session cannot survive; a zero port or a zero
    // speed, either one alone, turns it to local below.
    s.localMode = false;
    s.accessLevel = 0; // the file gives no level
    pc::writeLine("Opening JUMPER.DAT");
    TextFile file;
    openDropFile(file, "JUMPER.DAT", "Cannot open JUMPER.DAT");
    int read = 0;
    // First and last name have lines of their own here, so no split is needed.
    s.userFirstName = readLineNumber(file, read, 5);
    s.userLastName = readLineNumber(file, read, 6);
    s.timeLimit = numberIn<std::int16_t>(readLineNumber(file, read, 8));
    s.comPort = numberIn<std::uint8_t>(readLineNumber(file, read, 9));
    if (s.comPort == 0) s.localMode = true;
    s.baudRate = numberIn<std::uint16_t>(readLineNumber(file, read, 10));
    if (s.baudRate == 0) s.localMode = true;
    Text extended = readLineNumber(file, read, 15);
    Text ansi = readLineNumber(file, read, 16);
    s.graphicsType = 1;
    if (extended == "TRUE" && ansi == "FALSE") s.graphicsType = 2;
    if (ansi == "TRUE") s.graphicsType = 3;
    textClose(file);
}

} // namespace kestrel::setup
