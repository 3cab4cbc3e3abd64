// A keyboard LED's brightness file: lit or not from what it holds, and an
// error with its errno for one that cannot be read, with no descriptor left
// open either way (the file is read on every Scroll Lock look).
#include "host/linux/indicators.h"
#include "support/descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

TEST(LedLit, ReadsTheBrightnessOrSaysWhyNot) {
    char pattern[] = "/tmp/kestrel-led-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool ok;
        bool lit;
        int code;
        const char* words; // after "PATH: "
    };
    auto holding = [](const char* text) {
        return [text](const fs::path& p) { std::ofstream(p) << text; };
    };
    const Case cases[] = {
        {"on", holding("1\n"), true, true, 0, ""},
        {"off", holding("0\n"), true, false, 0, ""},
        {"full brightness", holding("255\n"), true, true, 0, ""},
        {"missing", [](const fs::path&) {}, false, false, ENOENT, "No such file or directory"},
        // Opens, then fails to read: the descriptor must still be closed.
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false, false, EISDIR,
         "Is a directory"},
        {"empty", holding(""), false, false, ENODATA, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = dir / c.name;
        c.make(p);
        std::size_t before = test::openDescriptorCount();
        host::linuxhost::SysResult<bool> lit = host::linuxhost::ledLit(p.string());
        EXPECT_EQ(test::openDescriptorCount(), before);
        ASSERT_EQ(lit.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*lit, c.lit);
            continue;
        }
        EXPECT_EQ(lit.error().code, c.code);
        EXPECT_EQ(lit.error().text, p.string() + ": " + c.words);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace kestrel
