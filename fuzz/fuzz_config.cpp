// The configuration file and the command line on any bytes: the bytes before
// the first NUL are KESTREL.CTL, the rest are arguments split at line feeds.
#include "setup/config.h"
#include "setup/door_session.h"
#include "support/fuzz_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    fuzz::ScratchDirectory scratch("fuzz-config");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t split = bytes.find('\0');
    std::string_view file = bytes.substr(0, split);
    std::string_view args =
        split == std::string_view::npos ? std::string_view{} : bytes.substr(split + 1);

    auto& host = fuzz::freshMachine();
    while (!args.empty()) {
        std::size_t end = args.find('\n');
        host.commandLine.emplace_back(args.substr(0, end));
        args = end == std::string_view::npos ? std::string_view{} : args.substr(end + 1);
    }
    {
        std::ofstream out("KESTREL.CTL", std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    setup::doorSession = {};
    setup::configuration = {};
    bool returned = false;
    int code = host::scripted::runProgram([&] {
        setup::readConfiguration("KESTREL.CTL");
        returned = true;
    });
    // An invalid parameter is the only way out, and it ends with code 0.
    if (code != 0) std::abort();
    const auto& s = setup::doorSession;
    if (returned) {
        if (!s.dropPath.empty() && s.dropPath[s.dropPath.size() - 1] != '\\') std::abort();
        if (s.bbsType > 13 || s.bbsType == 6) std::abort();
    }
    if (s.sysopFirstName.size() > 30 || s.sysopLastName.size() > 30) std::abort();
    if (s.bbsName.size() > 70) std::abort();
    return 0;
}
