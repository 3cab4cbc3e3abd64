#include "host/linux/sys_result.h"

#include <cstring>

namespace kestrel::host::linuxhost {

SysError SysError::of(const std::string& what, int code) {
    return SysError{code, what + ": " + std::strerror(code)};
}

} // namespace kestrel::host::linuxhost
