// The list of module states is complete: every state a door module declares
// in its header (a non-const `extern` instance) is reset by
// app::resetModuleStates, and the reset really brings a changed state back.
#include "app/modules.h"
#include "comm/port.h"
#include "session/status.h"
#include "setup/door_session.h"
#include "support/fixture.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace kestrel {
namespace {

// A file that can't be opened comes back as an empty string, with no error. An unreadable list
// then fails every lookup, while an unreadable header just adds no states.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ModulesTest : public test::KestrelTest {};

TEST_F(ModulesTest, EveryDeclaredStateIsOnTheList) {
    const std::filesystem::path src = std::filesystem::path(KESTREL_SOURCE_DIR) / "src";
    const std::string list = fileText(src / "app" / "modules.cpp");
    // With multiline, ^ matches at each line start, so indented declarations are passed over. The
    // lookahead drops `extern const`, and group 2 is the variable name; an array or an initialiser
    // before the semicolon does not match.
    const std::regex state(R"(^extern (?!const\b)([A-Za-z_][\w:]*) ([A-Za-z_]\w*);)",
                           std::regex::multiline);
    int found = 0;
    for (const char* layer : {"app", "session", "setup", "screen", "comm"}) {
        for (const auto& entry : std::filesystem::directory_iterator(src / layer)) {
            if (entry.path().extension() != ".h") continue;
            const std::string text = fileText(entry.path());
            for (std::sregex_iterator m(text.begin(), text.end(), state), end; m != end; ++m) {
                // The directory name doubles as the namespace: doorSession in setup must appear in
                // the list as "    setup::doorSession = {};", four spaces included.
                const std::string name = std::string(layer) + "::" + (*m)[2].str();
                SCOPED_TRACE(entry.path().filename().string() + ": " + name);
                ++found;
                EXPECT_NE(list.find("    " + name + " = {};"), std::string::npos)
                    << "not reset by app::resetModuleStates";
            }
        }
    }
    // Without this floor, a pattern or path that matches nothing would let the test pass
    // unchecked.
    EXPECT_GE(found, 10) << "the scan found too few states to be looking at the sources";
}

TEST_F(ModulesTest, TheResetBringsStartValuesBack) {
    // Each value set here must differ from its start value, or the checks after the reset would
    // prove nothing.
    setup::doorSession.nodeNumber = 7;
    comm::port.portOpened = true;
    session::status.foreground = 3;
    app::resetModuleStates();
    EXPECT_EQ(setup::doorSession.nodeNumber, setup::DoorSession{}.nodeNumber);
    EXPECT_FALSE(comm::port.portOpened);
    EXPECT_EQ(session::status.foreground, session::StatusState{}.foreground);
}

} // namespace
} // namespace kestrel
