# 32-bit ARMv5TE with software floating point (Debian armel, older ARM boards
# and plug computers): g++-arm-linux-gnueabi, which emits ARM code (armhf's
# compiler emits Thumb-2). Run under qemu-arm as an ARM926,
# an ARMv5TE CPU: qemu's default CPU is a later one, which runs the
# instructions that armel's CPUs lack, such as LDREX or Thumb-2's, without a
# fault.
set(DRIVETAB_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(DRIVETAB_QEMU qemu-arm -cpu arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
