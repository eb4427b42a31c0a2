# 64-bit RISC-V (Debian riscv64): g++-riscv64-linux-gnu; run under
# qemu-riscv64.
set(DRIVETAB_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(DRIVETAB_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
