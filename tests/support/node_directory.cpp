/*
 * Gives each test a fresh door directory on disk and reads the log back in a form that can be
 * compared. SetUp stores the new folder in dir, which write, logTexts and TearDown all build on,
 * so none of them is useful before it. Bytes pass through in binary both ways, keeping CR LF and
 * code page characters exact.
 */
#include "support/node_directory.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace kestrel::test {

namespace fs = std::filesystem;

const std::vector<std::string> runStart = {" ",
                                           "\xFE\xFE\xFE Kestrel - Version 1.00 - Log File",
                                           " ",
                                           "Kestrel - Version 1.00 - Started!",
                                           "Node Number: 1",
                                           "User Name: EDDA MARSH"};

void NodeDirectoryTest::SetUp() {
    // mkdtemp replaces the X's in place, so this must be a writable array, and dir is taken from
    // it only afterwards.
    char pattern[] = "/tmp/kestrel-node-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    write("KESTREL.CTL", "BBSTYPE DOORSYS\r\nINTERNAL\r\nSTATUS ON\r\n");
    write("AVAIL.CLR", "\x1b[1;32mAvailable\x1b[0m\r\n");
    write("AVAIL.MSG", "Available\r\n");
    write("NOTAVAIL.CLR", "\x1b[1;31mAway\x1b[0m\r\nCome back later.\r\n");
    write("NOTAVAIL.MSG", "Away\r\n");
}

void NodeDirectoryTest::TearDown() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void NodeDirectoryTest::write(const fs::path& name, const std::string& bytes) {
    fs::create_directories((dir / name).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are flushed before a
    // test starts a process that reads them.
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::vector<std::string> NodeDirectoryTest::logTexts() const {
    std::ifstream in(dir / "KESTREL.LOG", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string all = s.str();
    std::vector<std::string> out;
    const std::regex stamped(R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - (.*))");
    std::size_t start = 0;
    while (start < all.size()) {
        // "a\r\nb" gives "a" and "b<no line end>"; "a\r\n" gives just "a", as start then equals
        // the size.
        std::size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(all.substr(start) + "<no line end>");
            break;
        }
        std::string line = all.substr(start, end - start);
        std::smatch m;
        out.push_back(std::regex_match(line, m, stamped) ? m[1].str() : line);
        start = end + 2;
    }
    return out;
}

} // namespace kestrel::test
