#include "app/driver.h"
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

// The C++ runtime's own handler for an exception nobody catches names the
// exception's type demangled, which links the runtime's demangler and its
// tables of pointers into the program: some 3 KiB of data relocated at every
// start, a page of every node's private memory. This one says the same with
// the type's name as the compiler wrote it, then aborts as that one does.
namespace __gnu_cxx {                // NOLINT(readability-identifier-naming): the runtime's name
void __verbose_terminate_handler() { // NOLINT(readability-identifier-naming): the runtime's name
    static bool terminating = false;
    if (terminating) {
        std::fputs("terminate called recursively\n", stderr);
        std::abort();
    }
    terminating = true;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    const char* name = type->name();
    if (*name == '*') ++name; // the runtime's mark of a type local to one object
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", name);
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "  what():  %s\n", e.what());
    } catch (...) {}
    std::abort();
}
} // namespace __gnu_cxx

int main(int argc, char** argv) {
    return kestrel::run(argc, argv, kestrel::app::doorMain);
}
