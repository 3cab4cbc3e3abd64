// Every board's drop file that cannot be opened: missing, a directory in its
// place, a dangling symbolic link, no read permission. Each ends the run with
// the reader's own error display. The cases are checked against the board
// table, so a new board with a drop file needs its row here.
#include "pc/console.h"
#include "setup/boards.h"
#include "setup/dropfile.h"
#include "setup_support.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

namespace kestrel {
namespace {

using setup::doorSession;

struct Case {
    setup::BbsType code;
    const char* file;    // the name on disk (DOS names ignore case)
    const char* opening; // the reader's first screen line; nullptr: it writes none
    const char* message;
};

const Case cases[] = {
    {setup::board::tag, "DORINFO1.DEF", nullptr, "Can't open DORINFO1.DEF"},
    {setup::board::pcboard12, "PCBOARD.SYS", nullptr, "Can't read system file PCBOARD.SYS"},
    {setup::board::wwiv, "chain.txt", "Opening file \"Chain.txt\"",
     "Error in opening \"Chain.txt\""},
    {setup::board::rbbs, "DORINFO1.DEF", nullptr, "Can't open DORINFO1.DEF"},
    {setup::board::phoenix, "info.bbs", "Opening file \"info.bbs\"",
     "Error in opening \"info.bbs\""},
    {setup::board::wildcat, "callinfo.bbs", "Opening file \"Callinfo.bbs\".",
     "Error in opening \"Callinfo.bbs\""},
    {setup::board::pcboard14, "PCBOARD.SYS", nullptr, "... Unable to open pcboard.sys file..."},
    {setup::board::doorSys, "DOOR.SYS", "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS"},
    {setup::board::door32, "DOOR32.SYS", "Opening \"DOOR32.SYS\".", "Cannot load DOOR32.SYS"},
    {setup::board::spitfire, "SFDOORS.DAT", "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT"},
    {setup::board::twoAm, "JUMPER.DAT", "Opening JUMPER.DAT", "Cannot open JUMPER.DAT"},
};

enum class Fault { missing, directory, danglingLink, unreadable };
struct FaultCase {
    const char* name;
    Fault fault;
};
const FaultCase faults[] = {
    {"missing", Fault::missing},
    {"a directory in its place", Fault::directory},
    {"a dangling symbolic link", Fault::danglingLink},
    {"no read permission", Fault::unreadable},
};

class OpenFailureTest : public test::SetupTest {
protected:
    // Puts the fault in place of the file; false when this user cannot have it
    // (file permissions do not bind root).
    bool arrange(Fault fault, const std::filesystem::path& path) {
        switch (fault) {
        case Fault::missing: return true;
        case Fault::directory: std::filesystem::create_directory(path); return true;
        case Fault::danglingLink:
            std::filesystem::create_symlink(nodeDir / "elsewhere", path);
            return true;
        case Fault::unreadable:
            writeFile(path.filename().string(), test::numberedLines(40, {{1, "COM1:"}}));
            std::filesystem::permissions(path, std::filesystem::perms::none);
            return !std::ifstream(path).is_open();
        }
        return false;
    }
};

TEST_F(OpenFailureTest, EveryBoardWithADropFileHasACase) {
    std::set<setup::BbsType> covered;
    for (const auto& c : cases)
        covered.insert(c.code);
    for (const setup::Board& row : setup::boards()) {
        if (row.read == nullptr || row.dropFile == "n/a") continue; // a logon reads no file
        SCOPED_TRACE(row.name.str());
        EXPECT_EQ(covered.count(row.code), 1u) << "no open-failure case for this board";
    }
}

TEST_F(OpenFailureTest, EveryReaderEndsWithItsMessage) {
    int skipped = 0;
    for (const auto& c : cases) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(c.file) + ", " + f.name);
            std::filesystem::path path = nodeDir / c.file;
            if (!arrange(f.fault, path)) {
                ++skipped;
                std::filesystem::remove(path);
                continue;
            }
            pc::clrScr();
            doorSession = {};
            doorSession.bbsType = c.code;
            expectErrorEnd([] { setup::readDropFile(); }, c.message);
            if (c.opening != nullptr) {
                EXPECT_EQ(screenText(0), c.opening);
            }
            std::filesystem::remove(path);
        }
    }
    if (skipped > 0)
        std::cout << "[ NOTE     ] no-permission cases skipped: root reads every file\n";
}

} // namespace
} // namespace kestrel
