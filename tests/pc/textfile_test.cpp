/*
 * Checks one set of text-reading rules in two places: TextScanner over bytes in memory and
 * TextFile over the same bytes on disk. Two case tables feed both, one for lines cut at 255 bytes
 * and one for long lines read in pieces, and the readers are passed in as small functions so that
 * the checks are shared. Other tests move line ends and pieces across the file reader's buffer
 * ends, with the scanner as the reference, and pin down how failed opens and reads are reported.
 */
#include "pc/dos.h"
#include "pc/textfile.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines; // every line up to the end
};

std::vector<LineCase> lineCases() {
    // Two literals need care. In the case with Ctrl-Z at line start, the b stands in a literal of
    // its own, for a hex escape takes in every hex digit after it and b is one. The NUL case gives
    // the length 5, for a string built from the bare literal would stop at the NUL.
    return {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR alone", "one\rtwo\r", {"one", "two"}},
        {"LF alone", "one\ntwo\n", {"one", "two"}},
        {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"empty lines kept", "\r\n\r\nx", {"", "", "x"}},
        {"no final line end", "last", {"last"}},
        {"Ctrl-Z ends the file", "shown\r\nsecret\x1a hidden\r\n", {"shown", "secret"}},
        {"Ctrl-Z at line start",
         "a\r\n\x1a"
         "b",
         {"a"}},
        {"empty file", "", {}},
        {"255 kept, rest of the line skipped",
         std::string(300, 'x') + "\r\nnext",
         {std::string(255, 'x'), "next"}},
        {"exactly 255", std::string(255, 'y') + "\n", {std::string(255, 'y')}},
        {"high bytes and NUL are characters",
         std::string("\xb3\x00\xfe\r\n", 5),
         {std::string("\xb3\x00\xfe", 3)}},
    };
}

void expectLines(const LineCase& c, const std::function<bool()>& eof,
                 const std::function<Text()>& readLine) {
    std::vector<std::string> got;
    // The cap of 100 ends the loop for a reader that never reports its end, so the comparison
    // fails instead of the test hanging.
    while (!eof() && got.size() < 100)
        got.push_back(readLine().str());
    EXPECT_EQ(got, c.lines);
    // Past the end: empty lines, as often as asked.
    EXPECT_TRUE(readLine().empty());
    EXPECT_TRUE(readLine().empty());
    EXPECT_TRUE(eof());
}

TEST(TextScanner, LineRules) {
    for (const auto& c : lineCases()) {
        SCOPED_TRACE(c.name);
        TextScanner scan{c.bytes};
        expectLines(
            c, [&] { return scan.eof(); }, [&] { return scan.readLine(); });
    }
}

// Lines of any length read in pieces of at most 255 bytes, joined again up to
// the piece that ends the line.
std::vector<std::string> wholeLines(const std::function<bool()>& eof,
                                    const std::function<Text(bool&)>& readPiece) {
    std::vector<std::string> lines;
    std::string line;
    while (!eof() && lines.size() < 100) {
        bool ended = false;
        Text piece = readPiece(ended);
        // Only a full piece may leave its line open; a shorter one without a line end would mean
        // that the reader stopped early.
        EXPECT_TRUE(ended || piece.size() == 255);
        line += piece.str();
        if (ended) {
            lines.push_back(line);
            line.clear();
        }
    }
    // The end of the file and Ctrl-Z end a line too, so the last piece must report it even with no
    // CR or LF.
    EXPECT_EQ(line, "") << "a piece was left without its line end";
    return lines;
}

struct PieceCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

std::vector<PieceCase> pieceCases() {
    // 5000 bytes make 19 pieces of 255 and a last one of 155.
    const std::string longLine(5000, 'L'); // across the reader's 4,096-byte buffer too
    return {
        {"short lines as the line rule reads them", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"254, 255 and 256 bytes each end once",
         std::string(254, 'x') + "\r\n" + std::string(255, 'y') + "\r\n" + std::string(256, 'z') +
             "\r\n",
         {std::string(254, 'x'), std::string(255, 'y'), std::string(256, 'z')}},
        {"exactly two pieces, ended by a lone LF",
         std::string(510, 'p') + "\nq",
         {std::string(510, 'p'), "q"}},
        {"a long line at the end of the file", "a\r\n" + longLine, {"a", longLine}},
        {"a long line cut by Ctrl-Z", longLine + "\x1a" + "hidden", {longLine}},
        {"a CR right after a full piece",
         std::string(255, 'c') + "\r\r\n",
         {std::string(255, 'c'), ""}},
    };
}

TEST(TextScanner, PiecesGiveWholeLines) {
    for (const auto& c : pieceCases()) {
        SCOPED_TRACE(c.name);
        TextScanner scan{c.bytes};
        EXPECT_EQ(wholeLines([&] { return scan.eof(); },
                             [&](bool& ended) { return scan.readPiece(ended); }),
                  c.lines);
    }
}

class TextFileTest : public test::KestrelTest {};

TEST_F(TextFileTest, SameRulesFromDisk) {
    for (const auto& c : lineCases()) {
        SCOPED_TRACE(c.name);
        writeFile("lines.txt", c.bytes);
        TextFile f;
        ASSERT_EQ(textOpen(f, "LINES.TXT"), 0);
        expectLines(
            c, [&] { return textEof(f); }, [&] { return textReadLine(f); });
        textClose(f);
    }
}

TEST_F(TextFileTest, PiecesFromDisk) {
    for (const auto& c : pieceCases()) {
        SCOPED_TRACE(c.name);
        writeFile("lines.txt", c.bytes);
        TextFile f;
        ASSERT_EQ(textOpen(f, "LINES.TXT"), 0);
        EXPECT_EQ(wholeLines([&] { return textEof(f); },
                             [&](bool& ended) { return textReadPiece(f, ended); }),
                  c.lines);
        textClose(f);
    }
}

TEST_F(TextFileTest, LongFileAcrossBuffers) {
    // Even lines end in LF and odd ones in CR LF. The 3000 lines make 30,390 bytes, so reading
    // them passes seven buffer ends.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    writeFile("big.txt", bytes);
    TextFile f;
    ASSERT_EQ(textOpen(f, "big.txt"), 0);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(textReadLine(f).str(), "line " + std::to_string(i));
    EXPECT_TRUE(textEof(f));
    textClose(f);
}

// The file is read in buffers of 4096 bytes: a CR LF, a long line or a
// 255-byte piece split by a buffer's end reads as the same bytes in memory.
TEST_F(TextFileTest, BufferEndsChangeNothing) {
    // lead is the offset of the CR in the CR LF added after the filler. At 4095 the CR is the last
    // byte of the first buffer and the LF the first of the next; at 4096 the pair starts the
    // second buffer. At 3840 the run of b starts at 3842, so its first 255-byte piece has just its
    // last byte, at 4096, in the second buffer.
    for (std::size_t lead : {4093u, 4094u, 4095u, 4096u, 3841u, 3840u}) {
        SCOPED_TRACE(lead);
        std::string bytes = std::string(lead % 97, 'a') + "\r\n";
        while (bytes.size() < lead)
            bytes += std::string(80, 'p') + "\n";
        bytes.resize(lead, 'q');
        bytes += "\r\n" + std::string(700, 'b') + "\r" + std::string(510, 'c') +
                 "\n\nend\x1a"
                 "hidden\r\n";
        writeFile("edge.txt", bytes);
        for (bool pieces : {false, true}) {
            TextFile f;
            ASSERT_EQ(textOpen(f, "EDGE.TXT"), 0);
            TextScanner scan{bytes};
            std::size_t reads = 0;
            while (!scan.eof() && ++reads < 1000) {
                bool fileEnded = false, scanEnded = false;
                // The scanner sets the pace: while it has more to read, the file must not be at
                // its end, and each read must match.
                ASSERT_FALSE(textEof(f));
                if (pieces) {
                    ASSERT_EQ(textReadPiece(f, fileEnded).str(), scan.readPiece(scanEnded).str());
                    ASSERT_EQ(fileEnded, scanEnded);
                } else {
                    ASSERT_EQ(textReadLine(f).str(), scan.readLine().str());
                }
            }
            EXPECT_TRUE(textEof(f));
            textClose(f);
        }
    }
}

TEST_F(TextFileTest, OpenErrors) {
    TextFile f;
    EXPECT_EQ(textOpen(f, "MISSING.TXT"), 2);
    EXPECT_EQ(textOpen(f, "NODIR\\MISSING.TXT"), 3);
    std::filesystem::create_directory(nodeDir / "adir");
    EXPECT_EQ(textOpen(f, "ADIR"), 26); // not a regular file
}

TEST_F(TextFileTest, ReadErrorIsRunTimeError) {
    // A directory opened as a descriptor fails on read with EISDIR; reach it
    // through a handle the way a failing disk would.
    TextFile f;
    writeFile("x.txt", "abc");
    ASSERT_EQ(textOpen(f, "x.txt"), 0);
    (void)pc::dosClose(f.handle); // the handle goes bad under the reader
    // The first read has to happen here and not in textOpen, for bytes already buffered would hide
    // the closed handle. textReadLine returns only text, so the failure shows as the end of the
    // run, with the same number in the exit code and on the screen.
    int code = run([&] { (void)textReadLine(f); });
    EXPECT_EQ(code, 6);
    EXPECT_NE(screenText(1).find("Runtime error 6"), std::string::npos);
}

} // namespace
} // namespace kestrel
