#include "setup/dropfile.h"

#include "common/numbers.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "setup/config.h"
#include "setup/dorinfo.h"
#include "setup/logon.h"
#include "setup/pcboard.h"
#include "setup/text_dropfiles.h"
#include "setup/text_dropfiles2.h"

#include <cstdint>

namespace kestrel::setup {

const std::array<PString<15>, 14> bbsTypeNames = {
    "Maint",    "Local",   "Sysop",   "T.A.G.",     "PCBoard 12", "WWIV",     "n/a",
    "RBBS 16+", "Phoenix", "Wildcat", "PCBoard 14", "DOORSYS",    "Spitfire", "2am-bbs",
};

// "x" stands where the node digit goes.
const std::array<PString<15>, 14> dropFileNames = {
    "n/a",         "n/a",      "n/a",          "DORINFOx.DEF", "PCBOARD.SYS",
    "CHAIN.TXT",   "",         "DORINFOx.DEF", "INFO.BBS",     "CALLINFO.BBS",
    "PCBOARD.SYS", "DOOR.SYS", "SFDOORS.DAT",  "JUMPER.DAT",
};

void dropFileError(std::string_view message, std::string_view detail) {
    configError(message, detail);
    pc::terminate(0);
}

void maintenanceLogon() {
    DoorSession& s = session;
    s.localMode = true;
    s.userFirstName = "SYSTEM";
    s.userLastName = "MAINT";
    s.timeLimit = 120;
    s.graphicsType = 3;
}

Text dropFilePath(std::string_view fileName) {
    return session.dropPath + fileName;
}

void openDropFile(TextFile& file, std::string_view fileName, std::string_view errorMessage) {
    Text path = dropFilePath(fileName);
    std::uint16_t error = textOpen(file, path.view());
    if (error != 0) dropFileError(errorMessage, dropFileTried(path, error));
}

std::string dropFileTried(const Text& dosName, std::uint16_t dosError) {
    return pc::dosFullPath(dosName.view()) + ": " + std::string(pc::dosErrorText(dosError));
}

Text readLineNumber(TextFile& file, int& linesRead, int number) {
    Text line;
    while (linesRead < number) {
        line = textReadLine(file);
        ++linesRead;
    }
    return line;
}

void readDropFile() {
    DoorSession& s = session;
    s.baudRate = 0;
    s.comPort = 0;
    switch (s.bbsType) {
    case 0: maintenanceLogon(); break;
    case 1: localLogon(); break;
    case 2: sysopLogon(); break;
    case 3:
    case 7: readDorinfo(); break;
    case 4: readPcboard12(); break;
    case 5: readChainTxt(); break;
    case 8: readInfoBbs(); break;
    case 9: readCallinfoBbs(); break;
    case 10: readPcboard14(); break;
    case 11: readDoorSys(); break;
    case 12: readSfdoorsDat(); break;
    case 13: readJumperDat(); break;
    default: break; // code 6 has no drop file
    }
    s.userFirstName = upperCase(s.userFirstName);
    s.userLastName = upperCase(s.userLastName);
    if (s.nodeNumber == 0) s.nodeNumber = 1;
    s.ansiGraphics = s.graphicsType >= 3;
    // Signed against unsigned in 32 bits: a negative allowance stays as it is.
    if (static_cast<std::int32_t>(s.timeLimit) > static_cast<std::int32_t>(s.maxTime))
        s.timeLimit = static_cast<std::int16_t>(s.maxTime);
}

} // namespace kestrel::setup
