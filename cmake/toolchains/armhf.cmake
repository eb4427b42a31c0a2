# 32-bit ARM with hardware floating point (Raspberry Pi OS, Debian armhf):
# g++-arm-linux-gnueabihf, which emits Thumb-2 unless given -marm; run under
# qemu-arm.
set(DRIVETAB_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(DRIVETAB_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
