# A 32-bit system (the armhf Raspberry Pi) gets 64-bit file offsets and a
# 64-bit time_t, as a 64-bit one has them. Without them, readdir fails with
# EOVERFLOW on a file system with 64-bit inode numbers (a Pi running a 64-bit
# kernel under a 32-bit system), a file past 2 GiB cannot be opened, and the
# clock ends in January 2038. src/host/linux/files.cpp asserts both sizes.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()
