# 64-bit little-endian POWER (Debian ppc64el): g++-powerpc64le-linux-gnu; run
# under qemu-ppc64le.
set(DRIVETAB_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(DRIVETAB_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
