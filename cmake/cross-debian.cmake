# What the Debian cross builds share, included by cmake/cross-<arch>.cmake
# once it has named KESTREL_TRIPLE, KESTREL_DEB_ARCH and KESTREL_QEMU.
set(CMAKE_C_COMPILER ${KESTREL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KESTREL_TRIPLE}-g++)
set(CMAKE_STRIP ${KESTREL_TRIPLE}-strip CACHE FILEPATH "the target's strip (for the package)")
set(CMAKE_LIBRARY_ARCHITECTURE ${KESTREL_TRIPLE})
# Multiarch: the target's headers and libraries live beside the host's, under
# /usr/include/<triple> and /usr/lib/<triple>, which the cross compiler
# searches by itself. CMake looks for packages (GTest) there and nowhere in
# the host's own directories.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTREL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The emulator runs every built program the build or ctest starts, and the
# process tests start the door and kestrel-sysop through it. It needs no -L:
# the target's dynamic loader and libraries are installed at their own paths,
# so the program's / is the machine's, as on a Pi.
find_program(KESTREL_QEMU_PATH ${KESTREL_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTREL_QEMU_PATH})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KESTREL_DEB_ARCH})
# pkg-config answers for the target alone: a library installed for the host
# only (libvterm, which one benchmark compares with) is then not found, and
# what needs it is left out instead of linked against the host's copy.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KESTREL_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
