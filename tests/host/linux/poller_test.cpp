// What the poll gives back of the stack at rest stays inside the stack's own
// room: its floor is where the mapping under the stack ends.
#include "host/linux/poller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrel {
namespace {

struct Mapping {
    std::uintptr_t start = 0, end = 0;
};

// The mapping holding `address`, and the one under it, as /proc/self/maps says.
bool mappingsAround(std::uintptr_t address, Mapping& holding, Mapping& below) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    Mapping previous;
    while (std::getline(maps, line)) {
        Mapping m{
            static_cast<std::uintptr_t>(std::stoull(line, nullptr, 16)),
            static_cast<std::uintptr_t>(std::stoull(line.substr(line.find('-') + 1), nullptr, 16))};
        if (m.start <= address && address < m.end) {
            holding = m;
            below = previous;
            return true;
        }
        previous = m;
    }
    return false;
}

TEST(StackFloor, IsTheEndOfTheMappingUnderTheStack) {
    int local = 0;
    const auto sp = reinterpret_cast<std::uintptr_t>(&local);
    Mapping stack, below;
    ASSERT_TRUE(mappingsAround(sp, stack, below));
    EXPECT_EQ(host::linuxhost::stackFloor(sp), below.end);

    // A mapping put just under the stack (an emulator may lay one there, and
    // its own guard page too): the floor rises to the end of whatever now
    // lies directly under the stack, never below the new mapping's end.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* want = reinterpret_cast<void*>(stack.start - 4 * page);
    if (below.end > stack.start - 4 * page) GTEST_SKIP() << "a mapping already lies there";
    void* got = ::mmap(want, page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != MAP_FAILED && got != want) ::munmap(got, page); // the flag not known
    if (got != want) GTEST_SKIP() << "no room under the stack for a test mapping";
    Mapping stackNow, belowNow;
    ASSERT_TRUE(mappingsAround(sp, stackNow, belowNow));
    const std::uintptr_t floor = host::linuxhost::stackFloor(sp);
    EXPECT_EQ(floor, belowNow.end);
    EXPECT_GE(floor, stack.start - 3 * page) << "the floor is above the new mapping";
    ::munmap(got, page);

    EXPECT_EQ(host::linuxhost::stackFloor(0), 0u) << "an address in no mapping has no floor";
}

} // namespace
} // namespace kestrel
