// One node's run as far as the log goes: create the log when it is missing,
// open it, write the node, the user and a number of extra lines, finish.
// Arguments (after the host options): NODE LINES.
#include "app/log_file.h"
#include "app/startup_console.h"
#include "common/numbers.h"
#include "pc/process.h"
#include "run.h"

#include <string>

int main(int argc, char** argv) {
    return kestrel::run(argc, argv, [] {
        using namespace kestrel;
        std::string node(pc::paramStr(1).view());
        int lines = std::stoi(std::string(pc::paramStr(2).view()));
        app::logFile.name = "KESTREL.LOG";
        if (!app::fileAvailable(app::logFile.name)) app::createLogFile();
        app::openLogFile();
        app::writeLogLine(Text("Node Number: ") + node);
        app::writeLogLine(Text("User Name: Writer ") + node);
        for (int i = 0; i < lines; ++i)
            app::writeLogLine(Text("Node ") + node + " line " + std::to_string(i));
        app::logFinished();
    });
}
