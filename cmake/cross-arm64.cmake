# The 64-bit Raspberry Pi (Debian arm64): Debian's cross compiler, the target's
# libraries installed as multiarch packages (tools/arm_deps.sh), and the
# user-mode emulator that runs the built programs and tests on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KESTREL_TRIPLE aarch64-linux-gnu)
set(KESTREL_DEB_ARCH arm64)
set(KESTREL_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
