// What the DOS layer tells the sysop about the last file operation that
// failed: the operation in plain words, the Linux path and the system's reason.
#include "pc/dos.h"
#include "support/fixture.h"

#include <filesystem>
#include <functional>
#include <string>

namespace kestrel {
namespace {

class DosFailureTest : public test::KestrelTest {};

TEST_F(DosFailureTest, TheLastFailureInPlainWords) {
    writeFile("THERE.TXT", "text\r\n");
    std::filesystem::create_directory(nodeDir / "ADIR");
    const std::string node = nodeDir.string() + "/";
    int h = -1;
    struct Case {
        const char* name;
        std::function<std::uint16_t()> operation;
        std::uint16_t error;
        std::string text;
    } cases[] = {
        {"a missing file", [&] { return pc::dosOpen("GONE.TXT", pc::openMode::read, h); }, 2,
         node + "GONE.TXT: No such file or directory"},
        {"a missing directory on the way",
         [&] { return pc::dosOpen("NODIR\\GONE.TXT", pc::openMode::readWrite, h); }, 3,
         node + "NODIR/GONE.TXT: Path not found"},
        {"a directory in a file's place, for reading",
         [&] { return pc::dosOpen("ADIR", pc::openMode::read, h); }, 26,
         "cannot open " + node + "ADIR: not a regular file"},
        {"a directory in a file's place, created", [&] { return pc::dosCreate("adir", h); }, 26,
         "cannot open " + node + "ADIR: not a regular file"},
        {"a handle that is not open",
         [&] {
             std::size_t got = 0;
             char b = 0;
             return pc::dosRead(77, &b, 1, got);
         },
         6, "cannot read a file not open: Invalid file handle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.operation(), c.error);
        EXPECT_EQ(pc::dosFailureText(), c.text);
    }
}

TEST_F(DosFailureTest, NothingFailedNothingToSayAndAnotherErrorIsNotThisFailure) {
    writeFile("THERE.TXT", "text\r\n");
    int h = -1;
    ASSERT_EQ(pc::dosOpen("THERE.TXT", pc::openMode::read, h), 0);
    EXPECT_EQ(pc::dosFailureText(), "");
    ASSERT_EQ(pc::dosOpen("GONE.TXT", pc::openMode::read, h), 2);
    // An error the program raises itself (103: file not open) has no file
    // operation behind it: the open that failed before is not its cause.
    EXPECT_EQ(pc::dosFailureText(103), "");
    EXPECT_EQ(pc::dosFailureText(2), nodeDir.string() + "/GONE.TXT: No such file or directory");
}

} // namespace
} // namespace kestrel
