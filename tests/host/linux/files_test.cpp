// Directory listings on the Linux file system: every entry once, however
// many records the kernel hands over per call, and a clear "no" for what is
// not a directory one can read.
#include "host/linux/files.h"
#include "support/descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

class LinuxFilesTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/kestrel-files-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    static std::vector<std::string> listed(const fs::path& path, bool& ok) {
        std::vector<std::string> names{"left over"};
        ok = host::linuxhost::linuxFiles().listDirectory(path.string(), names);
        return names;
    }
};

// Names long enough that the entries take many reads of the listing buffer,
// with a name a record of its own could split at a buffer's end.
TEST_F(LinuxFilesTest, ListsEveryEntryOnceAcrossManyReads) {
    std::set<std::string> made{".", ".."};
    for (int i = 0; i < 300; ++i) {
        std::string name =
            "entry-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 200), 'x');
        std::ofstream(dir / name) << i;
        made.insert(name);
    }
    fs::create_directory(dir / "SubDir");
    made.insert("SubDir");
    bool ok = false;
    std::vector<std::string> names = listed(dir, ok);
    ASSERT_TRUE(ok);
    std::set<std::string> seen(names.begin(), names.end());
    EXPECT_EQ(names.size(), seen.size()) << "an entry came twice";
    EXPECT_EQ(seen, made);
}

TEST_F(LinuxFilesTest, EmptyPathIsTheWorkingDirectory) {
    std::ofstream(dir / "HERE.TXT") << "x";
    fs::path before = fs::current_path();
    fs::current_path(dir);
    bool ok = false;
    std::vector<std::string> names = listed("", ok);
    fs::current_path(before);
    ASSERT_TRUE(ok);
    EXPECT_NE(std::find(names.begin(), names.end(), "HERE.TXT"), names.end());
}

TEST_F(LinuxFilesTest, ASymlinkToADirectoryListsItsTarget) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "INSIDE") << "x";
    fs::create_directory_symlink(dir / "real", dir / "link");
    bool ok = false;
    std::vector<std::string> names = listed(dir / "link", ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(std::find(names.begin(), names.end(), "INSIDE"), names.end());
}

struct NotListable {
    const char* name;
    void (*make)(const fs::path&);
};

const NotListable notListable[] = {
    {"missing", [](const fs::path&) {}},
    {"regular file", [](const fs::path& p) { std::ofstream(p) << "x"; }},
    // A FIFO must be refused, never opened (that would wait for a writer).
    {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"dangling symlink", [](const fs::path& p) { fs::create_symlink(p.string() + "-gone", p); }},
};

TEST_F(LinuxFilesTest, WhatIsNotAReadableDirectoryIsRefused) {
    for (const NotListable& c : notListable) {
        SCOPED_TRACE(c.name);
        fs::path p = dir / c.name;
        c.make(p);
        bool ok = true;
        std::vector<std::string> names = listed(p, ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(names.empty()) << "the list is cleared even when nothing can be read";
    }
}

// The permission case needs a user the mode bits bind: root reads any
// directory.
TEST_F(LinuxFilesTest, ADirectoryWithoutReadPermissionIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a directory whatever its mode";
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_exec);
    bool ok = true;
    listed(dir / "locked", ok);
    EXPECT_FALSE(ok);
}

// The descriptor the entries come through is handed to the caller, who
// lists /proc/self/fd and must know which of its entries is the listing's.
TEST_F(LinuxFilesTest, TheListingsOwnDescriptorIsNamed) {
    int own = -1;
    std::set<std::string> seen;
    ASSERT_TRUE(host::linuxhost::forEachEntry("/proc/self/fd", [&](const char* name, int fd) {
        own = fd;
        seen.insert(name);
    }));
    ASSERT_GE(own, 0);
    EXPECT_TRUE(seen.count(std::to_string(own)));
    EXPECT_TRUE(seen.count("0") && seen.count("1") && seen.count("2"));
    EXPECT_EQ(::fcntl(own, F_GETFD), -1) << "the listing's descriptor is closed after it";
}

// Through a descriptor the caller holds: each entry's type as the file
// system gives it, a stop when the caller has what it wants, and a refusal
// of a descriptor that is not a directory. The descriptor stays open.
TEST_F(LinuxFilesTest, EntriesThroughADescriptorCarryTheirTypeAndStopOnRequest) {
    std::ofstream(dir / "plain") << "x";
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::map<std::string, unsigned char> types;
    ASSERT_TRUE(host::linuxhost::forEachEntryIn(fd, [&](const char* name, unsigned char type) {
        types[name] = type;
        return true;
    }));
    EXPECT_EQ(types.size(), 5u);
    EXPECT_EQ(types["plain"], DT_REG);
    EXPECT_EQ(types["folder"], DT_DIR);
    EXPECT_EQ(types["pipe"], DT_FIFO);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    int calls = 0;
    EXPECT_TRUE(host::linuxhost::forEachEntryIn(fd, [&](const char*, unsigned char) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the caller's descriptor is left open";
    ::close(fd);

    int file = ::open((dir / "plain").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    calls = 0;
    EXPECT_FALSE(host::linuxhost::forEachEntryIn(file, [&](const char*, unsigned char) {
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 0);
    ::close(file);
    EXPECT_FALSE(host::linuxhost::forEachEntryIn(file, [](const char*, unsigned char) {
        return true;
    })) << "a closed descriptor";
}

// A listing that cannot be made says why with the errno, and a descriptor it
// opened is closed on the way out.
TEST_F(LinuxFilesTest, AListingThatFailsCarriesItsErrnoAndLeavesNoDescriptor) {
    std::ofstream(dir / "plain") << "x";
    struct Case {
        const char* name;
        int code;
        const char* words;
    };
    const Case cases[] = {
        {"missing", ENOENT, "No such file or directory"},
        {"plain", ENOTDIR, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (dir / c.name).string();
        std::size_t before = test::openDescriptorCount();
        host::linuxhost::SysStatus listed =
            host::linuxhost::forEachEntry(path.c_str(), [](const char*, int) {});
        EXPECT_EQ(test::openDescriptorCount(), before);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().code, c.code);
        EXPECT_EQ(listed.error().text, path + ": " + c.words);
    }

    int file = ::open((dir / "plain").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    auto each = [](const char*, unsigned char) { return true; };
    host::linuxhost::SysStatus notFolder = host::linuxhost::forEachEntryIn(file, each);
    ::close(file);
    host::linuxhost::SysStatus closed = host::linuxhost::forEachEntryIn(file, each);
    ASSERT_FALSE(notFolder);
    EXPECT_EQ(notFolder.error().code, ENOTDIR);
    EXPECT_EQ(notFolder.error().text, "cannot list a folder: Not a directory");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, EBADF);
}

// Every refused open gives its DOS error and reason, no descriptor, and
// leaves none open behind it: a sharing conflict is found only after the
// file is open.
TEST_F(LinuxFilesTest, ARefusedOpenLeavesNoDescriptor) {
    using host::files::Access;
    using host::files::Lock;
    std::ofstream(dir / "held") << "x";
    std::ofstream(dir / "readonly") << "x";
    fs::permissions(dir / "readonly", fs::perms::owner_read);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    host::Files& files = host::linuxhost::linuxFiles();
    int holder = -1;
    ASSERT_EQ(files.open((dir / "held").string(), {.access = Access::read, .lock = Lock::exclusive},
                         holder),
              0);
    struct Case {
        const char* name;
        host::files::OpenRequest request;
        std::uint16_t dosError;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", {}, 2, "No such file or directory"},
        {"folder", {}, host::files::notRegularFile, "not a regular file"},
        {"pipe", {}, host::files::notRegularFile, "not a regular file"},
        {"readonly", {.access = Access::write}, 5, "Permission denied"},
        {"held",
         {.access = Access::read, .lock = Lock::shared},
         32,
         "held open by another program in a conflicting mode"},
        {"held",
         {.access = Access::readWrite, .lock = Lock::exclusive},
         32,
         "held open by another program in a conflicting mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = test::openDescriptorCount();
        int fd = 99;
        EXPECT_EQ(files.open((dir / c.name).string(), c.request, fd), c.dosError);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(files.failureReason(), c.reason);
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
    EXPECT_EQ(files.close(holder), 0);
}

} // namespace
} // namespace kestrel
