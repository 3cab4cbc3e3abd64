// A door that starts the kit, writes a log line and waits for keys until the
// caller's line dies: the program the hang-up tests run.
#include "pc/dos.h"
#include "run.h"
#include "session/input.h"
#include "session/kit.h"
#include "session/output.h"

#include <string_view>

int main(int argc, char** argv) {
    return kestrel::run(argc, argv, [] {
        using namespace kestrel;
        session::startDoorKit("KESTREL.CTL");
        int log = -1;
        if (pc::dosCreate("KESTREL.LOG", log) == 0) {
            std::string_view line = "waiting for the caller\r\n";
            std::size_t wrote = 0;
            // A marker for the test that waits on it; a failed write shows as its timeout.
            (void)pc::dosWrite(log, line.data(), line.size(), wrote);
        }
        session::doorWriteLine("ready");
        for (;;) {
            std::uint8_t k = 0;
            session::doorGetKey(k);
            Text echo;
            echo.append(static_cast<char>(k));
            session::doorWrite(echo);
        }
    });
}
