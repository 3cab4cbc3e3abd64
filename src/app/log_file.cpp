#include "app/log_file.h"

#include "app/program.h"
#include "app/startup_console.h"
#include "common/numbers.h"
#include "pc/dos.h"
#include "pc/process.h"

#include <array>
#include <string_view>

namespace kestrel::app {

LogFile logFile;

namespace {

constexpr std::uint8_t ctrlZ = 0x1A;
// An editor or an old program may have ended the file with Ctrl-Z; it is
// looked for in this many bytes at the end.
constexpr std::size_t ctrlZWindow = 128;
// DOS's "file not open" run-time error, for a line written while closed.
constexpr std::uint16_t fileNotOpen = 103;

// Room for a line end after an old fragment, the separator line, the time
// stamp, a full text and two line ends.
struct LineBuffer {
    std::array<char, 2 + 3 + 24 + 255 + 2> bytes{};
    std::size_t size = 0;
    void add(std::string_view s) {
        for (char c : s)
            if (size < bytes.size()) bytes[size++] = c;
    }
};

void check(std::uint16_t error) {
    if (error != 0) pc::runError(error);
}

void stamp(LineBuffer& line, const Text& text) {
    host::LocalTime t = pc::dosNow();
    line.add(decimal(t.month, 2).view());
    line.add("/");
    line.add(decimal(t.day, 2).view());
    line.add("/");
    line.add(decimal(t.year).view());
    line.add(" - ");
    line.add(decimal(t.hour, 2).view());
    line.add(":");
    line.add(decimal(t.minute, 2).view());
    line.add(":");
    line.add(decimal(t.second, 2).view());
    line.add(" - ");
    // A control byte from a caller's name or a drop file would split the line
    // (CR, LF) or cut the file at the next open (Ctrl-Z): it is logged as "?".
    for (char c : text.view()) {
        auto b = static_cast<unsigned char>(c);
        line.add(b < 32 || b == 127 ? std::string_view("?") : std::string_view(&c, 1));
    }
    line.add("\r\n");
}

// Appends the buffer whole or not at all; the caller holds the lock, which
// every node takes for its appends, so the end of the file stays ours until
// the unlock. A short or failed write (disk full, file-size limit) is taken
// back by cutting the file to its size before, so that no half line stays for
// the next run to join onto. Result: the DOS error of the write.
std::uint16_t appendWhole(int handle, const LineBuffer& line) {
    std::uint64_t before = 0;
    std::uint16_t error = pc::dosSeek(handle, 0, 2, before);
    if (error != 0) return error;
    std::size_t wrote = 0;
    error = pc::dosWrite(handle, line.bytes.data(), line.size, wrote);
    // Should the cut fail too, the write's error still ends the run; the next
    // run then gives the fragment its line end (openLogFile).
    if (error != 0 && wrote > 0) (void)pc::dosTruncate(handle, before);
    return error;
}

// One append of the whole line while holding the lock, so that no trim by a
// node that is opening the log can fall between our check and our bytes.
void appendLocked(const LineBuffer& line) {
    if (logFile.handle < 0) pc::runError(fileNotOpen);
    check(pc::dosLock(logFile.handle));
    std::uint16_t error = appendWhole(logFile.handle, line);
    // The write's result is what counts; a lock that will not come off goes
    // with the handle when the log is closed.
    (void)pc::dosUnlock(logFile.handle);
    check(error);
}

void closeLog() {
    int handle = logFile.handle;
    logFile.handle = -1;
    if (handle >= 0) check(pc::dosClose(handle));
}

// Cuts the file at the first Ctrl-Z in its last bytes, if there is one. The
// caller holds the lock. Result: whether the text before ends at a line end
// (an empty file does); a fragment that an older program left there then
// gets its line end before our lines.
bool trimCtrlZ() {
    std::uint64_t size = 0;
    check(pc::dosSeek(logFile.handle, 0, 2, size));
    // Two bytes more than the window are read, to see the line end before it.
    std::uint64_t from = size > ctrlZWindow + 2 ? size - ctrlZWindow - 2 : 0;
    std::uint64_t at = 0;
    check(pc::dosSeek(logFile.handle, static_cast<std::int64_t>(from), 0, at));
    std::array<std::uint8_t, ctrlZWindow + 2> tail{};
    std::size_t got = 0;
    check(pc::dosRead(logFile.handle, tail.data(), tail.size(), got));
    std::size_t end = got;
    for (std::size_t i = got > ctrlZWindow ? got - ctrlZWindow : 0; i < got; ++i) {
        if (tail[i] == ctrlZ) {
            check(pc::dosTruncate(logFile.handle, from + i));
            end = i;
            break;
        }
    }
    if (end == 0) return from == 0;
    return end >= 2 && tail[end - 2] == '\r' && tail[end - 1] == '\n';
}

Text versionLine(std::string_view what) {
    return program.programName + " - Version " + program.programVersion + what;
}

// The two lines that head a new log.
void addHeader(LineBuffer& line) {
    line.add(" \r\n\xFE\xFE\xFE "); // three small squares, CP437 0FEh
    line.add(versionLine(" - Log File").view());
    line.add("\r\n");
}

} // namespace

void writeLogLine(const Text& text) {
    LineBuffer line;
    stamp(line, text);
    appendLocked(line);
}

void createLogFile() {
    progressLine("Creating Log File");
    int handle = -1;
    check(pc::dosOpenAppend(logFile.name.view(), true, handle));
    check(pc::dosLock(handle));
    std::uint64_t size = 0;
    std::uint16_t error = pc::dosSeek(handle, 0, 2, size);
    if (error == 0 && size == 0) {
        LineBuffer header;
        addHeader(header);
        error = appendWhole(handle, header);
    }
    // The write's result is what counts; the close just after takes the lock
    // off in any case.
    (void)pc::dosUnlock(handle);
    check(error);
    check(pc::dosClose(handle));
}

void openLogFile() {
    progressLine("Opening Log File");
    int handle = -1;
    check(pc::dosOpenAppend(logFile.name.view(), false, handle));
    logFile.handle = handle;
    check(pc::dosLock(handle));
    std::uint64_t size = 0;
    check(pc::dosSeek(handle, 0, 2, size));
    LineBuffer line;
    if (size == 0) {
        // Empty under the lock: another node created the file and has not
        // written its header yet (it will find ours and write none), or an
        // empty file was left here. Either way the header comes first.
        addHeader(line);
    } else if (!trimCtrlZ()) {
        line.add("\r\n");
    }
    line.add(" \r\n"); // the separator between runs, kept with this run's start line
    stamp(line, versionLine(" - Started!"));
    std::uint16_t error = appendWhole(handle, line);
    // The write's result is what counts; a lock that will not come off goes
    // with the handle when the log is closed.
    (void)pc::dosUnlock(handle);
    check(error);
}

void logFinished() {
    writeLogLine(versionLine(" - Finished!"));
    closeLog();
}

void logHalted(const Text& reason) {
    writeLogLine(reason);
    writeLogLine(versionLine(" - Halted!"));
    closeLog();
}

} // namespace kestrel::app
