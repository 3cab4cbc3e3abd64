#include "setup/boards.h"

#include "setup/dorinfo.h"
#include "setup/dropfile.h"
#include "setup/line_dropfiles.h"
#include "setup/logon.h"
#include "setup/pcboard.h"

namespace kestrel::setup {

namespace {

// QUICK and RBBS are the same board family, with the same drop file.
constexpr Board boardTable[] = {
    {board::maintenance, {}, "Maint", "n/a", maintenanceLogon},
    {board::local, {"LOCAL"}, "Local", "n/a", localLogon},
    {board::sysop, {"SYSOP"}, "Sysop", "n/a", sysopLogon},
    {board::tag, {"TAG"}, "T.A.G.", "DORINFOx.DEF", readDorinfo},
    {board::pcboard12, {"PCB12"}, "PCBoard 12", "PCBOARD.SYS", readPcboard12},
    {board::wwiv, {"WWIV"}, "WWIV", "CHAIN.TXT", readChainTxt},
    {board::noDropFile, {}, "n/a", "", nullptr},
    {board::rbbs, {"QUICK", "RBBS"}, "RBBS 16+", "DORINFOx.DEF", readDorinfo},
    {board::phoenix, {"PHOENIX"}, "Phoenix", "INFO.BBS", readInfoBbs},
    {board::wildcat, {"WILDCAT"}, "Wildcat", "CALLINFO.BBS", readCallinfoBbs},
    {board::pcboard14, {"PCB14"}, "PCBoard 14", "PCBOARD.SYS", readPcboard14},
    {board::doorSys, {"DOORSYS"}, "DOORSYS", "DOOR.SYS", readDoorSys},
    {board::spitfire, {"SPITFIRE"}, "Spitfire", "SFDOORS.DAT", readSfdoorsDat},
    {board::twoAm, {"2AM"}, "2am-bbs", "JUMPER.DAT", readJumperDat},
    {board::door32, {"DOOR32"}, "DOOR32", "DOOR32.SYS", readDoor32Sys},
};

} // namespace

std::span<const Board> boards() {
    return boardTable;
}

// Codes are unique in the table, so row order does not matter here. The caller must test for
// nullptr before using the row.
const Board* findBoard(BbsType code) {
    for (const Board& b : boardTable)
        if (b.code == code) return &b;
    return nullptr;
}

const Board* findBoardWord(std::string_view word) {
    // Unused word slots are empty, so without this test an empty word would match the first row,
    // maintenance.
    if (word.empty()) return nullptr;
    for (const Board& b : boardTable)
        for (std::string_view w : b.words)
            if (w == word) return &b;
    return nullptr;
}

} // namespace kestrel::setup
