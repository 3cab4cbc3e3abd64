// Every drop-file reader and logon on any bytes. Byte 0 picks the board type,
// byte 1 the node; the rest is the drop file (and the local logon's keys).
#include "common/numbers.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"
#include "support/fuzz_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Codes 0, 1, 2 and 6 give null, so no file is written for them. The DORINFO name sits in a static
// string: the pointer holds only until the next call with code 3 or 7. Code 3 with node 2 gives
// DORINFO2.DEF.
const char* fileFor(int code, int node) {
    static std::string dorinfo;
    switch (code) {
    case 3:
    case 7: return (dorinfo = "DORINFO" + std::to_string(node) + ".DEF").c_str();
    case 4:
    case 10: return "PCBOARD.SYS";
    case 5: return "chain.txt";
    case 8: return "info.bbs";
    case 9: return "callinfo.bbs";
    case 11: return "DOOR.SYS";
    case 12: return "SFDOORS.DAT";
    case 13: return "JUMPER.DAT";
    case 14: return "door32.sys";
    default: return nullptr;
    }
}

// Text that is already upper case is unchanged by upperCase, so equality proves it; the size test
// first rejects a length beyond the capacity N.
template <std::size_t N> bool upperCaseText(const kestrel::PString<N>& t) {
    return t.size() <= N && t == kestrel::upperCase(t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    if (size < 2) return 0;
    fuzz::ScratchDirectory scratch("fuzz-dropfile");
    int code = data[0] % 15;
    int node = data[1];
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    auto& host = fuzz::freshMachine();
    const char* file = fileFor(code, node);
    // Leftovers from another input could be picked up by a reader, so the directory is emptied
    // before the one file is written. The scratch directory must be current by here.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(entry.path());
    if (file != nullptr) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (code == 1) {
        // The local logon reads a line; Enter always ends it.
        host.keys(std::string(bytes.substr(0, bytes.find('\r'))) + "\r");
        host.commandLine.emplace_back(bytes.substr(0, 8));
    }
    setup::doorSession = {};
    setup::doorSession.bbsType = static_cast<setup::BbsType>(code);
    setup::doorSession.nodeNumber = static_cast<std::uint8_t>(node);
    // At most 255 * 7 = 1785, so the cast loses nothing; node byte 0 gives a limit of 0.
    setup::doorSession.maxTime = static_cast<std::uint16_t>(data[1] * 7);
    // Tells a normal return from a program that ended itself with code 0.
    bool returned = false;
    int exitCode = host::scripted::runProgram([&] {
        setup::readDropFile();
        returned = true;
    });
    // Every file is there and readable: no reader may end the run.
    if (!returned || exitCode != 0) std::abort();
    const auto& s = setup::doorSession;
    // Must hold even when byte 1 put a zero in nodeNumber above.
    if (s.nodeNumber < 1) std::abort();
    if (static_cast<std::int32_t>(s.timeLimit) > static_cast<std::int32_t>(s.maxTime)) std::abort();
    if (s.ansiGraphics != (s.graphicsType >= 3)) std::abort();
    if (!upperCaseText(s.userFirstName) || !upperCaseText(s.userLastName)) std::abort();
    if (s.bbsName.size() > 70 || s.sysopFirstName.size() > 30 || s.sysopLastName.size() > 30)
        std::abort();
    if (!s.dropPath.empty()) std::abort();
    return 0;
}
