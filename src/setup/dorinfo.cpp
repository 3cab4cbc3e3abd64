#include "setup/dorinfo.h"

#include "common/numbers.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"

#include <string_view>

namespace kestrel::setup {

namespace {

Text withoutTrailingSpaces(const Text& line) {
    std::size_t last = line.view().find_last_not_of(' ');
    return last == std::string_view::npos ? Text{} : line.substr(0, last + 1);
}

// The digit after COM: the fourth character taken alone. A line too short to
// have one gives 0, a local session.
std::uint8_t portDigit(const Text& line) {
    if (line.size() < 4) return 0;
    return static_cast<std::uint8_t>(parseNumber(line.view().substr(3, 1)));
}

} // namespace

Text dorinfoSpeedText(const Text& upperLine) {
    std::string_view line = upperLine.view();
    std::size_t at = line.find("BAUD");
    if (at == std::string_view::npos) {
        // "57600" alone: boards that leave out the word still give the speed.
        std::size_t i = 0;
        while (i < line.size() && line[i] == ' ')
            ++i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            ++i;
        return Text(line.substr(0, i));
    }
    // One character, normally a space, stands between the number and BAUD.
    if (at < 2) return {};
    return Text(line.substr(0, at - 1));
}

Text dorinfoShortName(std::uint16_t node) {
    if (node == 10) return "DORINFO0.DEF";
    if (node < 11 || node > 36) return {};
    Text name = "DORINFO";
    name += static_cast<char>('a' + (node - 11));
    return name + ".DEF";
}

void readDorinfo() {
    DoorSession& s = doorSession;
    Text name = "DORINFO" + decimal(s.nodeNumber) + ".DEF";
    DropFileLines file(name.view(), ("Can't open " + name).view(),
                       dorinfoShortName(s.nodeNumber).view());
    s.localMode = false;
    s.comPort = portDigit(file.line(4));
    if (s.comPort == 0) s.localMode = true;

    Text speedText = dorinfoSpeedText(upperCase(file.line(5)));
    s.baudRate = static_cast<std::uint16_t>(parseNumber(speedText.view()));
    if (speedText == "LOCA" || speedText == "LOCAL") s.localMode = true;
    if (s.baudRate == 0) s.localMode = true;

    s.userFirstName = file.line(7);
    s.userLastName = file.line(8);

    // The board's graphics code counts from 0; COLOR1 shifts it one further.
    // Unsigned, so that any figure wraps instead of overflowing.
    auto graphics =
        static_cast<std::uint32_t>(parseNumber(withoutTrailingSpaces(file.line(10)).view())) + 1u;
    if (s.oneMeansColour) ++graphics;
    s.graphicsType = static_cast<std::uint8_t>(graphics);
    s.accessLevel =
        static_cast<std::uint16_t>(parseNumber(withoutTrailingSpaces(file.line(11)).view()));
    s.timeLimit =
        static_cast<std::int16_t>(parseNumber(withoutTrailingSpaces(file.line(12)).view()));
    file.close();
    s.userFirstName = upperCase(s.userFirstName);
    s.userLastName = upperCase(s.userLastName);
}

} // namespace kestrel::setup
