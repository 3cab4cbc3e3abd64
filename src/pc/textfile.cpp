#include "pc/textfile.h"

#include "pc/dos.h"
#include "pc/process.h"

namespace kestrel {

namespace {

constexpr std::uint8_t cr = 13, lf = 10, endOfFile = 26; // Ctrl-Z

// Ensures a byte is buffered; false at the end (physical or Ctrl-Z).
bool fillBuffer(TextFile& f) {
    if (f.ctrlZ) return false;
    if (f.pos < f.fill) return true;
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

// The shared line rule over any byte source with peek and advance. With
// `whole` null the rest of a line beyond 255 bytes is skipped; otherwise the
// reading stops at 255 bytes and `*whole` tells whether the line ended there.
template <typename Peek, typename Advance>
Text readLineWith(Peek peek, Advance advance, bool* whole = nullptr) {
    Text line;
    if (whole != nullptr) *whole = true;
    for (;;) {
        int b = peek();
        if (b < 0) break;
        if (whole != nullptr && line.size() == Text::capacity() && b != cr && b != lf) {
            *whole = false;
            break;
        }
        advance();
        if (b == cr) {
            if (peek() == lf) advance();
            break;
        }
        if (b == lf) break;
        line.append(static_cast<char>(b)); // cut at 255: the rest is skipped
    }
    return line;
}

} // namespace

std::uint16_t textOpen(TextFile& file, std::string_view name) {
    file = TextFile{};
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
    return readLineWith([&] { return peekByte(file); }, [&] { ++file.pos; });
}

Text textReadPiece(TextFile& file, bool& lineEnded) {
    return readLineWith([&] { return peekByte(file); }, [&] { ++file.pos; }, &lineEnded);
}

void textClose(TextFile& file) {
    // Read only: a failing close loses nothing, and the handle is gone either way.
    if (file.handle >= 0) (void)pc::dosClose(file.handle);
    file = TextFile{};
}

bool TextScanner::eof() const {
    return ctrlZ || pos >= bytes.size() || static_cast<std::uint8_t>(bytes[pos]) == endOfFile;
}

Text TextScanner::readLine() {
    auto peek = [this]() -> int {
        if (ctrlZ || pos >= bytes.size()) return -1;
        std::uint8_t b = static_cast<std::uint8_t>(bytes[pos]);
        if (b == endOfFile) {
            ctrlZ = true;
            return -1;
        }
        return b;
    };
    return readLineWith(peek, [this] { ++pos; });
}

Text TextScanner::readPiece(bool& lineEnded) {
    auto peek = [this]() -> int {
        if (ctrlZ || pos >= bytes.size()) return -1;
        std::uint8_t b = static_cast<std::uint8_t>(bytes[pos]);
        if (b == endOfFile) {
            ctrlZ = true;
            return -1;
        }
        return b;
    };
    return readLineWith(
        peek, [this] { ++pos; }, &lineEnded);
}

} // namespace kestrel
