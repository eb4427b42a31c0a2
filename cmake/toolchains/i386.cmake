# 32-bit x86 (Debian i386, the old PCs that many users keep): g++-i686-linux-gnu,
# whose baseline has no SSE2; run under qemu-i386.
set(DRIVETAB_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DRIVETAB_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
