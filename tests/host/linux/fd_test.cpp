/*
 * Tests ownership of file descriptors and the result types that carry a value or an errno, using
 * real descriptors on /dev/null and asking the kernel whether a number is still open. Since the
 * kernel reuses freed numbers, each check for a closed descriptor has to come before the next
 * open.
 */
#include "host/linux/fd.h"
#include "host/linux/sys_result.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace kestrel::host::linuxhost {
namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(Fd, ClosesWhatItOwnsOnceAndOnlyThat) {
    int raw = openNull();
    ASSERT_GE(raw, 0);
    {
        Fd a(raw);
        Fd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        Fd c;
        c = std::move(b);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw)) << "the last owner closes the descriptor";

    raw = openNull();
    int kept = Fd(raw).release();
    EXPECT_EQ(kept, raw);
    EXPECT_TRUE(isOpen(kept)) << "a released descriptor is the new owner's";

    // Opened while `kept` is still open, so the two numbers must differ.
    int other = openNull();
    Fd held(kept);
    held.reset(other);
    EXPECT_FALSE(isOpen(kept)) << "reset closes the old descriptor";
    EXPECT_TRUE(isOpen(other));
    held.reset(other); // the same number again: still open, still held
    EXPECT_TRUE(isOpen(other));
    // Returns the errno itself, 0 for success, and gives up the descriptor, so a second call has
    // nothing to close.
    EXPECT_EQ(held.closeChecked(), 0);
    EXPECT_FALSE(isOpen(other));
    EXPECT_EQ(held.closeChecked(), EBADF) << "nothing held is nothing closed";
}

TEST(SysResult, CarriesTheValueOrTheErrnoWithItsText) {
    SysResult<std::unique_ptr<int>> good(std::make_unique<int>(7));
    ASSERT_TRUE(good.ok());
    // The first star reaches the unique_ptr, the second its int.
    EXPECT_EQ(**good, 7);
    // A move-only value can leave only through an rvalue result.
    std::unique_ptr<int> taken = std::move(good).value();
    EXPECT_EQ(*taken, 7);

    // `of` adds the errno's text after the path; `because` keeps its sentence as given.
    SysResult<int> bad(SysError::of("/srv/door/.kestrel", EACCES));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, EACCES);
    EXPECT_EQ(bad.error().text, "/srv/door/.kestrel: Permission denied");

    SysStatus done;
    EXPECT_TRUE(done.ok());
    SysStatus refused(SysError::because("/srv/door/.kestrel is a symbolic link", ELOOP));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ELOOP);
    EXPECT_EQ(refused.error().text, "/srv/door/.kestrel is a symbolic link");
}

} // namespace
} // namespace kestrel::host::linuxhost
