// Drop-file dispatch by board type.
#pragma once

#include "common/pstring.h"
#include "pc/textfile.h"
#include "setup/door_session.h"

#include <string>
#include <string_view>

namespace kestrel::setup {

// Runs the reader or logon of doorSession.bbsType (its row of the board table), then brings the
// caller fields into their common form: names upper case, node at least 1, ansiGraphics from
// graphicsType, timeLimit at most maxTime.
void readDropFile();

// The error display of the configuration, then the end of the run (exit code 0).
// `detail` goes to standard error only: the file tried and why it failed.
[[noreturn]] void dropFileError(std::string_view message, std::string_view detail = {});
// The Linux path tried for a drop file and the DOS error, for dropFileError.
std::string dropFileTried(const Text& dosName, std::uint16_t dosError);

// BbsType 0: SYSTEM MAINT, a local session of 120 minutes in ANSI colour.
void maintenanceLogon();

// The drop path followed by a drop file's own name.
Text dropFilePath(std::string_view fileName);
// A text drop file in the drop path, open for reading forward by line
// number, so that a reader is the list of its lines. It owns the open file:
// close() or the end of the cursor closes it.
class DropFileLines {
public:
    // On failure shows `errorMessage` through dropFileError and does not return.
    // `otherName`, when given, is tried when `fileName` is not there; the
    // error then still names `fileName` first.
    DropFileLines(std::string_view fileName, std::string_view errorMessage,
                  std::string_view otherName = {});
    ~DropFileLines();
    DropFileLines(const DropFileLines&) = delete;
    DropFileLines& operator=(const DropFileLines&) = delete;

    // Line `number` (1-based), reading on from the last line read; a number
    // not after the last one read gives an empty text and reads nothing.
    Text line(int number);
    void close();

private:
    TextFile file_;
    int linesRead_ = 0;
};

} // namespace kestrel::setup
