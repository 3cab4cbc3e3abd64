// The reader for every text file the door reads: configuration, drop files
// and message files. A line ends at CR (an LF right after it belongs to the
// line end) or at a lone LF, which Linux programs write; Ctrl-Z ends the file;
// 255 bytes of a line are kept and the rest of the line is skipped (or, for
// message files, read on in pieces); reading past the end gives empty lines.
#pragma once

#include "common/pstring.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel {

struct TextFile {
    int handle = -1;
    // A drop file or a configuration is a few hundred bytes; a text file
    // lives on the stack of the reader that opens it, under every call the
    // reader makes.
    std::array<std::uint8_t, 1024> buffer{};
    std::size_t pos = 0, fill = 0;
    bool physicalEnd = false; // no more bytes from the file
    bool ctrlZ = false;       // a Ctrl-Z was met
};

// Opens for reading (compatibility mode). Result: a DOS error code.
[[nodiscard]] std::uint16_t textOpen(TextFile& file, std::string_view name);
bool textIsOpen(const TextFile& file);
// True when no characters are left: the end of the file or a Ctrl-Z.
bool textEof(TextFile& file);
// Reads the next line. A read error in the middle of the file is a run-time
// error stop with the DOS error number.
Text textReadLine(TextFile& file);
// Reads the next piece of a line of any length: up to 255 bytes; `lineEnded`
// tells whether the line's end (or the file's) follows them, in which case
// it has been read too. Message files are shown this way, so that a long
// line of colour art reaches the caller whole.
Text textReadPiece(TextFile& file, bool& lineEnded);
void textClose(TextFile& file);

// The same line rules over bytes in memory, for tests and fuzzing.
struct TextScanner {
    std::string_view bytes;
    std::size_t pos = 0;
    bool ctrlZ = false;
    bool eof() const;
    Text readLine();
    Text readPiece(bool& lineEnded);
};

} // namespace kestrel
