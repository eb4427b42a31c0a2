# 64-bit big-endian IBM Z (Debian s390x): g++-s390x-linux-gnu; run under
# qemu-s390x.
set(DRIVETAB_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DRIVETAB_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
