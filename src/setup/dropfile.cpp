#include "setup/dropfile.h"

#include "common/numbers.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "setup/boards.h"
#include "setup/config.h"

#include <cstdint>

namespace kestrel::setup {

void dropFileError(std::string_view message, std::string_view detail) {
    configError(message, detail);
    pc::terminate(0);
}

void maintenanceLogon() {
    DoorSession& s = doorSession;
    s.localMode = true;
    s.userFirstName = "SYSTEM";
    s.userLastName = "MAINT";
    s.timeLimit = 120;
    s.graphicsType = 3;
}

Text dropFilePath(std::string_view fileName) {
    return doorSession.dropPath + fileName;
}

std::string dropFileTried(const Text& dosName, std::uint16_t dosError) {
    // Right after the open that failed, the DOS layer knows the reason in the
    // system's words; otherwise the DOS error's.
    std::string why = pc::dosFailureText(dosError);
    if (!why.empty()) return why;
    return pc::dosFullPath(dosName.view()) + ": " + std::string(pc::dosErrorText(dosError));
}

DropFileLines::DropFileLines(std::string_view fileName, std::string_view errorMessage,
                             std::string_view otherName) {
    Text path = dropFilePath(fileName);
    std::uint16_t error = textOpen(file_, path.view());
    if (error == 0) return;
    std::string tried = dropFileTried(path, error);
    // Only a file that is not there gives way to the other name: one that is
    // there but will not open is the board's and is reported as it is.
    if (!otherName.empty() && error == pc::dosError::fileNotFound) {
        Text other = dropFilePath(otherName);
        std::uint16_t otherError = textOpen(file_, other.view());
        if (otherError == 0) return;
        tried += "; nor " + dropFileTried(other, otherError);
    }
    dropFileError(errorMessage, tried);
}

DropFileLines::~DropFileLines() {
    close();
}

// Moves forward only: lines in between are read and dropped, and a line already passed comes back
// as empty text, so readers must ask in rising order.
Text DropFileLines::line(int number) {
    Text text;
    while (linesRead_ < number) {
        text = textReadLine(file_);
        ++linesRead_;
    }
    return text;
}

void DropFileLines::close() {
    if (textIsOpen(file_)) textClose(file_);
}

void readDropFile() {
    DoorSession& s = doorSession;
    s.baudRate = 0;
    s.comPort = 0;
    const Board* row = findBoard(s.bbsType);
    // A code without a row, or a row without a reader, leaves the session's caller fields as they
    // stand.
    if (row != nullptr && row->read != nullptr) row->read();
    s.userFirstName = upperCase(s.userFirstName);
    s.userLastName = upperCase(s.userLastName);
    if (s.nodeNumber == 0) s.nodeNumber = 1;
    s.ansiGraphics = s.graphicsType >= 3;
    // Signed against unsigned in 32 bits: a negative allowance stays as it is.
    if (static_cast<std::int32_t>(s.timeLimit) > static_cast<std::int32_t>(s.maxTime))
        s.timeLimit = static_cast<std::int16_t>(s.maxTime);
}

} // namespace kestrel::setup
