#include "app/startup_console.h"

#include "app/environment.h"
#include "app/log_file.h"
#include "app/program.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/process.h"

namespace kestrel::app {

namespace {

constexpr char smallSquare = '\xFE';   // CP437 0FEh
constexpr char horizontalBar = '\xC4'; // CP437 0C4h, single line
constexpr std::uint8_t bell = 7;

void squareLine(std::uint8_t squareColour, const Text& text) {
    pc::textColor(squareColour);
    // Where char is signed, FEh is negative; the cast restores the byte value 254.
    pc::writeChar(static_cast<std::uint8_t>(smallSquare));
    pc::writeChar(' ');
    pc::textColor(7);
    pc::writeLine(text);
}

} // namespace

void progressLine(const Text& text) {
    squareLine(11, text);
}

void failureLine(const Text& text) {
    squareLine(12, text);
}

bool fileAvailable(const Text& name) {
    int handle = -1;
    if (pc::dosOpen(name.view(), environment.fileSharingMode, handle) != 0) return false;
    // The probe keeps no handle, and a failed close counts as unavailable too.
    return pc::dosClose(handle) == 0;
}

void fatalMissingFile(const Text& name) {
    pc::writeChar(bell);
    pc::writeChar(bell);
    failureLine(name + " Not Found!");
    pc::writeLine();
    pc::writeLine("This program MUST have access to " + name + " to operate");
    pc::writeLine();
    // The screen says "Not Found!" for every failure of the check, as the
    // door always has; the board's log gets the file's path and the reason
    // (a file there but not the board's user's to write reads "Permission
    // denied"). The check just made is the last file operation.
    std::string why = pc::dosFailureText();
    if (why.empty()) why = pc::dosFullPath(name.view());
    pc::reportError(std::string((name + " Not Found!").view()) + ": " + why);
    logHalted(name + " Not Found!");
    pc::terminate(1);
}

void localBanner() {
    pc::textColor(11);
    for (int i = 0; i < 3; ++i) {
        pc::writeChar(static_cast<std::uint8_t>(smallSquare));
        pc::writeChar(' ');
    }
    pc::textColor(15);
    pc::writeLine(program.programTitle + " - Version " + program.programVersion);
    pc::textColor(13);
    // 79 bars leave the last column of an 80-column screen free, so the line end adds no blank row
    // by wrapping.
    Text rule;
    for (int i = 0; i < 79; ++i)
        rule += horizontalBar;
    pc::writeLine(rule);
    pc::writeLine();
    pc::delay(500);
}

} // namespace kestrel::app
