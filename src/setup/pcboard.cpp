#include "setup/pcboard.h"

#include "common/numbers.h"
#include "common/pstring.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace kestrel::setup {

namespace {

// Offsets of the version-12 record.
constexpr std::size_t v12Speed = 10, v12Name = 14, v12NameLength = 25, v12Graphics = 57;
constexpr std::size_t v12TimeA = 72, v12TimeC = 76, v12TimeB = 80;
// Offsets of the version-14 record.
constexpr std::size_t v14Graphics = 11, v14Speed = 13, v14SpeedLength = 5;
constexpr std::size_t v14FirstName = 25, v14FirstNameLength = 15;
constexpr std::size_t v14FullName = 84, v14FullNameLength = 25;
constexpr std::size_t v14MinutesLeft = 109, v14Port = 125;

std::array<std::uint8_t, 4> fourBytes(const PcboardRecord& r, std::size_t at) {
    return {r[at], r[at + 1], r[at + 2], r[at + 3]};
}

std::string_view field(const PcboardRecord& r, std::size_t at, std::size_t length) {
    return std::string_view(reinterpret_cast<const char*>(r.data()) + at, length);
}

bool blank(std::uint8_t c) {
    return c == ' ' || c == 0;
}

// Leading, then trailing spaces and NULs, always keeping one character.
void trimName(PString<30>& name) {
    while (name.size() > 1 && blank(name[0]))
        name.erase(0, 1);
    while (name.size() > 1 && blank(name[name.size() - 1]))
        name.truncate(name.size() - 1);
}

// The nearest whole number, halves away from zero. From 2^52 up a double has
// no fraction; NaN and the infinities come back as they are.
double roundHalfAway(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    double whole = static_cast<double>(static_cast<std::int64_t>(x)); // toward zero
    double fraction = x - whole;                                      // exact
    if (fraction >= 0.5) return whole + 1.0;
    if (fraction <= -0.5) return whole - 1.0;
    return whole;
}

} // namespace

double mbfToReal(const std::array<std::uint8_t, 4>& b) {
    if (b[3] == 0) return 0.0;
    // 0.1mmm... binary: the implied leading 1 is the top of 24 mantissa bits.
    std::uint32_t mantissa = 0x800000u | (static_cast<std::uint32_t>(b[2] & 0x7F) << 16) |
                             (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
    // The value is mantissa * 2^exponent; its whole part, toward zero.
    int exponent = static_cast<int>(b[3]) - 128 - 24;
    double value = 0.0;
    if (exponent >= 0) {
        value = static_cast<double>(mantissa);
        for (int i = 0; i < exponent; ++i)
            value *= 2.0; // exact: at most 2^103
    } else if (exponent > -24) {
        value = static_cast<double>(mantissa >> -exponent);
    }
    if (b[2] & 0x80) value = -value;
    return value;
}

std::uint8_t pcboard12Minutes(const PcboardRecord& record) {
    double a = mbfToReal(fourBytes(record, v12TimeA));
    double b = mbfToReal(fourBytes(record, v12TimeB));
    double c = mbfToReal(fourBytes(record, v12TimeC));
    double minutes = roundHalfAway((c - (b - a)) / 60.0);
    if (!(minutes > 0.0)) return 0; // below 0 (or no number at all): none left
    if (minutes > 255.0) return 255;
    return static_cast<std::uint8_t>(minutes);
}

PcboardRecord readPcboardRecord(const char* fileName, const char* errorMessage) {
    PcboardRecord record;
    record.fill(' ');
    int handle = -1;
    Text path = dropFilePath(fileName);
    if (std::uint16_t error = pc::dosOpen(path.view(), pc::openMode::read, handle); error != 0)
        dropFileError(errorMessage, dropFileTried(path, error));
    std::size_t have = 0;
    while (have < record.size()) {
        std::size_t got = 0;
        std::uint16_t err = pc::dosRead(handle, record.data() + have, record.size() - have, got);
        if (err != 0) pc::runError(err);
        if (got == 0) break; // a short file: the rest stays spaces
        have += got;
    }
    // Read only: a failing close loses nothing, and the handle is gone either way.
    (void)pc::dosClose(handle);
    return record;
}

void readPcboard12() {
    DoorSession& s = doorSession;
    s.accessLevel = 0;
    s.localMode = false;
    PcboardRecord r = readPcboardRecord("PCBOARD.SYS", "Can't read system file PCBOARD.SYS");

    // A space or NUL switches from the first to the last name; the rest of
    // the name runs together without its spaces.
    s.userFirstName.clear();
    s.userLastName.clear();
    bool inLastName = false;
    for (std::size_t i = 0; i < v12NameLength; ++i) {
        std::uint8_t c = r[v12Name + i];
        if (blank(c))
            inLastName = true;
        else if (inLastName)
            s.userLastName.append(static_cast<char>(c));
        else
            s.userFirstName.append(static_cast<char>(c));
    }

    std::uint8_t first = r[v12Speed], second = r[v12Speed + 1];
    s.baudRate = 300;
    if (first == '1' && second == '2') s.baudRate = 1200;
    if (first == '2') s.baudRate = 2400;
    if (first == '4') s.baudRate = 4800;
    if (first == '9') s.baudRate = 9600;
    if (first == '1' && second == '9') s.baudRate = 19200;
    if (first == 'L') s.localMode = true;

    s.graphicsType = r[v12Graphics] == '0' ? 1 : 3;
    s.timeLimit = pcboard12Minutes(r);
    s.userFirstName = upperCase(s.userFirstName);
    s.userLastName = upperCase(s.userLastName);
}

void readPcboard14() {
    DoorSession& s = doorSession;
    PcboardRecord r = readPcboardRecord("PCBoard.Sys", "... Unable to open pcboard.sys file...");

    PString<30> firstName(field(r, v14FirstName, v14FirstNameLength));
    std::string_view full = field(r, v14FullName, v14FullNameLength);
    std::size_t space = full.find(' ');
    PString<30> lastName(space == std::string_view::npos ? full : full.substr(space + 1));

    std::uint8_t portChar = r[v14Port];
    std::uint8_t port = portChar >= '0' && portChar <= '9' ? portChar - '0' : 0;

    std::string_view speedText = field(r, v14Speed, v14SpeedLength);
    std::size_t last = speedText.find_last_not_of(' ');
    speedText = last == std::string_view::npos ? std::string_view{} : speedText.substr(0, last + 1);
    // The speed field is 16 bits wide; a larger figure keeps its low bits.
    auto speed = static_cast<std::uint16_t>(parseNumber(speedText));
    if (speed == 0) port = 0;

    // Y is colour; N, 7 and anything else plain text.
    std::uint8_t level = r[v14Graphics] == 'Y' ? 2 : 0;

    auto minutesLeft = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(r[v14MinutesLeft] | (r[v14MinutesLeft + 1] << 8)));

    trimName(firstName);
    trimName(lastName);
    s.userFirstName = upperCase(firstName);
    s.userLastName = upperCase(lastName);
    s.comPort = port;
    s.baudRate = speed;
    s.timeLimit = minutesLeft;
    s.accessLevel = 50;
    s.graphicsType = static_cast<std::uint8_t>(level + 1);
    s.localMode = s.baudRate == 0 || s.comPort == 0;
}

} // namespace kestrel::setup
