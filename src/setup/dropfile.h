// Drop-file dispatch by board type.
#pragma once

#include "common/pstring.h"
#include "common/textfile.h"
#include "setup/door_session.h"

#include <array>
#include <string>
#include <string_view>

namespace kestrel::setup {

// Indexed by BbsType (0..13); shown by the system information screen only.
extern const std::array<PString<15>, 14> bbsTypeNames;
extern const std::array<PString<15>, 14> dropFileNames;

// Runs the reader or logon of session.bbsType, then brings the caller fields
// into their common form: names upper case, node at least 1, ansiGraphics
// from graphicsType, timeLimit at most maxTime.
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
// Opens a text drop file in the drop path; on failure shows `errorMessage`
// through dropFileError and does not return.
void openDropFile(TextFile& file, std::string_view fileName, std::string_view errorMessage);
// Reads lines up to and including line `number` (1-based) of a file whose
// `linesRead` lines have been read; gives that line.
Text readLineNumber(TextFile& file, int& linesRead, int number);

} // namespace kestrel::setup
