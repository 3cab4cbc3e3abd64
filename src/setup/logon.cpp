/*
 * Fills doorSession for callers that come without a drop file, and prints the session as a screen.
 * Both logons end in the same allowances and differ only in where the name comes from: one asks
 * for it and falls back on the sysop's, the other takes the sysop's at once. The sysop names must
 * therefore be in doorSession before either runs. The information screen only reads the session,
 * so it has to follow whatever filled it.
 */
#include "setup/logon.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "pc/process.h"
#include "setup/boards.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"
#include "setup/line_dropfiles.h"

#include <cstdint>

namespace kestrel::setup {

namespace {

constexpr std::string_view square = "\xFE "; // the small square of CP437
constexpr std::uint8_t squareColour = 11, textColour = 7, promptColour = 15;

// Leaves the colour at textColour, so text written next needs no colour of its own unless it
// should differ.
void writeSquare() {
    pc::textColor(squareColour);
    pc::write(square);
    pc::textColor(textColour);
}

void writeLoggedOn() {
    pc::writeLine("User Logged On: " + doorSession.userFirstName + " " + doorSession.userLastName);
}

// What both logons give: a local caller in ANSI colour with two hours.
void localAllowances() {
    doorSession.graphicsType = 3;
    doorSession.timeLimit = 120;
    doorSession.accessLevel = 255;
}

} // namespace

// Takes the node from the first program parameter and the name from the keyboard. A parameter that
// gives no positive number leaves nodeNumber as it was; 3 stores 3, and 257 stores 1.
void localLogon() {
    DoorSession& s = doorSession;
    std::int32_t node = parseNumber(pc::paramStr(1).view());
    if (node > 0) s.nodeNumber = static_cast<std::uint8_t>(node); // low 8 bits
    s.localMode = true;

    writeSquare();
    pc::writeLine("Local Logon");
    pc::textColor(squareColour);
    pc::write(square);
    pc::textColor(promptColour);
    pc::write("Please enter your Name: ");
    pc::textColor(textColour);
    Text typed = pc::readLine();

    // The answer replaces the prompt line.
    pc::gotoXY(1, pc::whereY() - 1);
    // Clears from the cursor onward, so the cursor must already stand in column 1 of the prompt's
    // row. The square goes too and is written again for the line that follows.
    pc::clrEol();
    writeSquare();

    // Enter alone logs on as the sysop. A typed "John van Dyke" is split at its first space and
    // becomes JOHN and VANDYKE.
    if (typed.empty()) {
        s.userFirstName = upperCase(s.sysopFirstName);
        s.userLastName = upperCase(s.sysopLastName);
    } else {
        splitName(typed, s.userFirstName, s.userLastName);
        s.userFirstName = upperCase(s.userFirstName);
        s.userLastName = upperCase(s.userLastName);
    }
    writeLoggedOn();
    localAllowances();
}

void sysopLogon() {
    DoorSession& s = doorSession;
    s.userFirstName = upperCase(s.sysopFirstName);
    s.userLastName = upperCase(s.sysopLastName);
    s.localMode = true;
    writeSquare();
    pc::writeLine("SysOp Fast Logon");
    writeSquare();
    writeLoggedOn();
    localAllowances();
}

void systemInfoScreen() {
    const DoorSession& s = doorSession;
    // Codes come only from the board table and the switches; a code of no
    // board shows empty names.
    const Board* row = findBoard(s.bbsType);
    // The names are copied because the node digit is put into dropFile below; the row of the board
    // table must keep its x for the next call.
    PString<15> software = row != nullptr ? row->name : "";
    PString<15> dropFile = row != nullptr ? row->dropFile : "";
    // The node digit takes the x; past node 9 it is simply the next code.
    auto nodeChar = static_cast<char>(static_cast<std::uint8_t>(s.nodeNumber + 48));
    // Node 3 gives 48 + 3 = 51, the character 3. Each lower-case x in the name is replaced, while
    // a capital X stays.
    for (std::size_t i = 0; i < dropFile.size(); ++i)
        if (dropFile[i] == 'x') dropFile.set(i, static_cast<std::uint8_t>(nodeChar));

    pc::writeLine();
    pc::writeLine("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                  "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    pc::writeLine("\xB3 Current System Information \xB3");
    pc::writeLine("\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                  "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    pc::writeLine();
    pc::writeLine("   Baud rate: " + decimal(s.baudRate));
    pc::writeLine(std::string_view(s.localMode ? "       Local: TRUE" : "       Local: FALSE"));
    pc::writeLine("    Graphics: " + decimal(s.graphicsType));
    pc::writeLine("   Time left: " + decimal(s.timeLimit));
    pc::writeLine("    Com Port: " + decimal(s.comPort));
    pc::writeLine("        User: " + s.userFirstName + " " + s.userLastName);
    pc::writeLine("Access level: " + decimal(s.accessLevel));
    pc::writeLine(" Node number: " + decimal(s.nodeNumber));
    // A lockedBaud of 0 means that no speed is locked, so it is shown in words and not as a
    // number.
    pc::writeLine(s.lockedBaud == 0 ? Text(" Locked Baud: Not Locked")
                                    : " Locked Baud: " + decimal(s.lockedBaud));
    pc::writeLine();
    pc::writeLine("Software....: " + software);
    pc::writeLine("Drop file...: " + dropFile);
    pc::writeLine("Drop Path...: " + s.dropPath);
    pc::writeLine();
    pc::delay(250);
}

} // namespace kestrel::setup
