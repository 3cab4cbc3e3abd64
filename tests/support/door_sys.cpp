/*
 * Builds the text of a DOOR.SYS drop file for tests, with fixed caller and line data. Only the
 * node number and the minutes left come from the arguments.
 */
#include "support/door_sys.h"

namespace kestrel::test {

// The format has no field names: a value is known by its line number alone. The empty strings
// therefore have to stay, and a line added or removed in the middle would shift everything after
// it. Both numbers are written as given, without a range check.
std::string doorSys(int node, int minutesLeft) {
    // Line 4 the node, line 10 the caller's name, line 19 the minutes left.
    const std::string lines[] = {"COM1:",
                                 "38400",
                                 "8",
                                 std::to_string(node),
                                 "38400",
                                 "Y",
                                 "Y",
                                 "Y",
                                 "Y",
                                 "Edda Marsh",
                                 "Fenwick",
                                 "555-0101",
                                 "555-0101",
                                 "",
                                 "100",
                                 "12",
                                 "01-15-1996",
                                 "3600",
                                 std::to_string(minutesLeft),
                                 "GR",
                                 "24",
                                 "N",
                                 "",
                                 "",
                                 "",
                                 "7",
                                 "Z",
                                 "0",
                                 "0",
                                 "0",
                                 "9999"};
    std::string out;
    // The last line gets its CR LF too, so the file never ends in an open line.
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace kestrel::test
