# The 32-bit Raspberry Pi (Debian armhf, ARMv7 with hardware floating point):
# Debian's cross compiler, the target's libraries installed as multiarch
# packages (tools/arm_deps.sh), and the user-mode emulator that runs the built
# programs and tests on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KESTREL_TRIPLE arm-linux-gnueabihf)
set(KESTREL_DEB_ARCH armhf)
set(KESTREL_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
