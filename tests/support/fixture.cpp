/*
 * Sets up and takes down the simulated PC and a private temporary directory around each test, and
 * gives tests access to files and screen cells. TearDown undoes SetUp roughly in reverse, with the
 * host removed last.
 */
#include "support/fixture.h"

#include "host/linux/files.h"
#include "pc/machine.h"
#include "pc/video.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kestrel::test {

void KestrelTest::SetUp() {
    // The node directory is a real temporary directory on the Linux file system.
    host.files = &host::linuxhost::linuxFiles();
    host::install(&host);
    pc::reset();
    resetModules();
    previousDir = std::filesystem::current_path();
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/kestrel-test-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    nodeDir = dir;
    std::filesystem::current_path(nodeDir);
}

void KestrelTest::TearDown() {
    pc::reset(); // closes files left open by the test
    std::filesystem::current_path(previousDir);
    std::error_code ec;
    // A test may have taken rights from the directory, which would stop the removal. Errors go to
    // ec and do not fail the test.
    std::filesystem::permissions(nodeDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(nodeDir, ec);
    host::install(nullptr);
}

void KestrelTest::writeFile(const std::string& name, std::string_view bytes) {
    // Opening drops old content, so a shorter file leaves no tail of a longer one.
    std::ofstream out(nodeDir / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string KestrelTest::readFile(const std::string& name) const {
    std::ifstream in(nodeDir / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string KestrelTest::screenRow(int row) const {
    std::string out;
    for (int c = 0; c < pc::screenColumns; ++c)
        out += static_cast<char>(pc::cellChar(c, row));
    return out;
}

std::string KestrelTest::screenText(int row) const {
    std::string s = screenRow(row);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::uint8_t KestrelTest::attrAt(int column, int row) const {
    return pc::cellAttr(column, row);
}

void KestrelTest::fillScreenWithPattern() {
    std::uint8_t* m = pc::textMemory();
    for (int i = 0; i < pc::maxScreenRows * pc::screenColumns; ++i) {
        // Character and attribute repeat together only after 26 * 251 = 6526 cells.
        m[2 * i] = static_cast<std::uint8_t>('a' + i % 26);
        m[2 * i + 1] = static_cast<std::uint8_t>(i % 251);
    }
}

int KestrelTest::run(const std::function<void()>& program) {
    return host::scripted::runProgram(program);
}

} // namespace kestrel::test
