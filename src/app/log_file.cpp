#include "app/log_file.h"

#include "app/program.h"
#include "app/startup_console.h"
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

// Room for the separator line, the time stamp, a full text and two line ends.
struct LineBuffer {
    std::array<char, 3 + 24 + 255 + 2> bytes{};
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
    line.add(twoDigits(t.month).view());
    line.add("/");
    line.add(twoDigits(t.day).view());
    line.add("/");
    line.add(std::to_string(t.year));
    line.add(" - ");
    line.add(twoDigits(t.hour).view());
    line.add(":");
    line.add(twoDigits(t.minute).view());
    line.add(":");
    line.add(twoDigits(t.second).view());
    line.add(" - ");
    line.add(text.view());
    line.add("\r\n");
}

// One write of the whole buffer while holding the lock, so that no trim by a
// node that is opening the log can fall between our check and our bytes.
void appendLocked(const LineBuffer& line) {
    if (logFile.handle < 0) pc::runError(fileNotOpen);
    check(pc::dosLock(logFile.handle));
    std::size_t wrote = 0;
    std::uint16_t error = pc::dosWrite(logFile.handle, line.bytes.data(), line.size, wrote);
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
// caller holds the lock.
void trimCtrlZ() {
    std::uint64_t size = 0;
    check(pc::dosSeek(logFile.handle, 0, 2, size));
    std::uint64_t from = size > ctrlZWindow ? size - ctrlZWindow : 0;
    std::uint64_t at = 0;
    check(pc::dosSeek(logFile.handle, static_cast<std::int64_t>(from), 0, at));
    std::array<std::uint8_t, ctrlZWindow> tail{};
    std::size_t got = 0;
    check(pc::dosRead(logFile.handle, tail.data(), tail.size(), got));
    for (std::size_t i = 0; i < got; ++i) {
        if (tail[i] == ctrlZ) {
            check(pc::dosTruncate(logFile.handle, from + i));
            return;
        }
    }
}

Text versionLine(std::string_view what) {
    return program.programName + " - Version " + program.programVersion + what;
}

} // namespace

Text twoDigits(std::uint16_t number) {
    Text out(std::to_string(number));
    if (out.size() == 1) out = "0" + out;
    return out;
}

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
        header.add(" \r\n\xFE\xFE\xFE "); // three small squares, CP437 0FEh
        header.add(versionLine(" - Log File").view());
        header.add("\r\n");
        std::size_t wrote = 0;
        error = pc::dosWrite(handle, header.bytes.data(), header.size, wrote);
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
    LineBuffer line;
    line.add(" \r\n"); // the separator between runs, kept with this run's start line
    stamp(line, versionLine(" - Started!"));
    check(pc::dosLock(handle));
    trimCtrlZ();
    std::size_t wrote = 0;
    std::uint16_t error = pc::dosWrite(handle, line.bytes.data(), line.size, wrote);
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
