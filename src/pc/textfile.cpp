#include "pc/textfile.h"

#include "common/bytescan.h"

#include "pc/dos.h"
#include "pc/process.h"

#include <bit>
#include <cstring>

namespace kestrel {

namespace {

constexpr std::uint8_t cr = 13, lf = 10, endOfFile = 26; // Ctrl-Z

// Reads the next bufferful once the buffer is used up; false at the end.
bool refill(TextFile& f) {
    if (f.physicalEnd || f.handle < 0) return false;
    std::size_t got = 0;
    std::uint16_t err = pc::dosRead(f.handle, f.buffer.data(), f.buffer.size(), got);
    if (err != 0) pc::runError(err);
    f.pos = 0;
    f.fill = got;
    if (got == 0) {
        f.physicalEnd = true;
        return false;
    }
    return true;
}

// Ensures a byte is buffered; false at the end (physical or Ctrl-Z). Inline:
// it is asked a few times a line, and mostly the buffer holds bytes.
inline bool fillBuffer(TextFile& f) {
    if (f.ctrlZ) return false;
    return f.pos < f.fill || refill(f);
}

// Peeks the next byte of the line source; -1 at the end.
int peekByte(TextFile& f) {
    if (!fillBuffer(f)) return -1;
    std::uint8_t b = f.buffer[f.pos];
    if (b == endOfFile) {
        f.ctrlZ = true;
        return -1;
    }
    return b;
}

// The bytes of a text file buffered now, refilled when none are left;
// empty at the end (physical or a Ctrl-Z met before).
struct FileSource {
    TextFile& f;
    std::string_view run() {
        if (!fillBuffer(f)) return {};
        return {reinterpret_cast<const char*>(f.buffer.data()) + f.pos, f.fill - f.pos};
    }
    void consume(std::size_t n) { f.pos += n; }
    void stopAtCtrlZ() { f.ctrlZ = true; }
};

struct MemorySource {
    TextScanner& s;
    std::string_view run() {
        if (s.ctrlZ || s.pos >= s.bytes.size()) return {};
        return s.bytes.substr(s.pos);
    }
    void consume(std::size_t n) { s.pos += n; }
    void stopAtCtrlZ() { s.ctrlZ = true; }
};

// The high bits of a word's CR, LF and Ctrl-Z bytes (the lowest is certain).
// LF (0Ah) and Ctrl-Z (1Ah) differ only in bit 4: with it set, both are 1Ah.
constexpr std::uint64_t lineEnds(std::uint64_t w) {
    static_assert((lf | 0x10) == endOfFile);
    return bytesEqual(w, cr) | bytesEqual(w | (everyByte * 0x10), endOfFile);
}

// The count of bytes before the first CR, LF or Ctrl-Z of a run, sixteen or
// eight bytes at a time (little-endian: the lowest hit is the first byte).
// All three are below 1Bh (ESC), and most words of a text hold no byte that
// low: one test passes those, the exact one looks at the rest.
std::size_t plainBytes(std::string_view run) {
    constexpr std::uint8_t aboveLineEnds = 0x1B;
    static_assert(cr < aboveLineEnds && lf < aboveLineEnds && endOfFile < aboveLineEnds);
    const auto at = [](std::size_t i, std::uint64_t hit) {
        return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
    };
    const std::size_t n = run.size();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint64_t w[2];
        std::memcpy(w, run.data() + i, sizeof w);
        std::uint64_t low0 = bytesBelow(w[0], aboveLineEnds);
        if ((low0 | bytesBelow(w[1], aboveLineEnds)) == 0) continue;
        if (low0 != 0) {
            if (std::uint64_t hit = lineEnds(w[0]); hit != 0) return at(i, hit);
        }
        if (std::uint64_t hit = lineEnds(w[1]); hit != 0) return at(i + 8, hit);
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, run.data() + i, sizeof w);
        if (std::uint64_t hit = lineEnds(w); hit != 0) return at(i, hit);
    }
    for (; i < n; ++i) {
        auto b = static_cast<std::uint8_t>(run[i]);
        if (b == cr || b == lf || b == endOfFile) break;
    }
    return i;
}

// The shared line rule over any source of buffered runs, taken a run of
// ordinary bytes at a time. With `whole` null the rest of a line beyond 255
// bytes is skipped; otherwise the reading stops at 255 bytes and `*whole`
// tells whether the line ended there (its end or the file's follows).
template <typename Source> Text readLineWith(Source src, bool* whole = nullptr) {
    Text line;
    if (whole != nullptr) *whole = true;
    for (;;) {
        std::string_view run = src.run();
        if (run.empty()) break;
        std::size_t room = Text::capacity() - line.size();
        // A piece needs to know only whether its line goes on past the room.
        std::size_t plain = plainBytes(whole != nullptr ? run.substr(0, room + 1) : run);
        std::size_t kept = plain < room ? plain : room;
        line.append(run.substr(0, kept));
        if (whole != nullptr && kept < plain) {
            src.consume(kept);
            *whole = false;
            break;
        }
        src.consume(plain); // beyond 255 the rest of the line is skipped
        if (plain == run.size()) continue;
        auto b = static_cast<std::uint8_t>(run[plain]);
        if (b == endOfFile) {
            src.stopAtCtrlZ();
            break;
        }
        src.consume(1);
        if (b == cr) {
            std::string_view next = src.run();
            if (!next.empty() && static_cast<std::uint8_t>(next[0]) == lf) src.consume(1);
        }
        break;
    }
    return line;
}

} // namespace

namespace {
// Empties the buffer by its counts alone: a fresh TextFile assigned would be
// built on the stack first, 4 KiB of it, and zero the whole buffer again.
void forget(TextFile& file) {
    file.handle = -1;
    file.pos = file.fill = 0;
    file.physicalEnd = file.ctrlZ = false;
}
} // namespace

std::uint16_t textOpen(TextFile& file, std::string_view name) {
    forget(file);
    int h = -1;
    std::uint16_t err = pc::dosOpen(name, pc::openMode::read, h);
    if (err != 0) return err;
    file.handle = h;
    return 0;
}

bool textIsOpen(const TextFile& file) {
    return file.handle >= 0;
}

bool textEof(TextFile& file) {
    return peekByte(file) < 0;
}

Text textReadLine(TextFile& file) {
    return readLineWith(FileSource{file});
}

Text textReadPiece(TextFile& file, bool& lineEnded) {
    return readLineWith(FileSource{file}, &lineEnded);
}

void textClose(TextFile& file) {
    // Read only: a failing close loses nothing, and the handle is gone either way.
    if (file.handle >= 0) (void)pc::dosClose(file.handle);
    forget(file);
}

bool TextScanner::eof() const {
    return ctrlZ || pos >= bytes.size() || static_cast<std::uint8_t>(bytes[pos]) == endOfFile;
}

Text TextScanner::readLine() {
    return readLineWith(MemorySource{*this});
}

Text TextScanner::readPiece(bool& lineEnded) {
    return readLineWith(MemorySource{*this}, &lineEnded);
}

} // namespace kestrel
