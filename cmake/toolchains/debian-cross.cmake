# Shared part of the toolchain files for Debian's cross compilers: set
# DRIVETAB_TRIPLET (the GNU triplet, as in arm-linux-gnueabihf-g++),
# CMAKE_SYSTEM_PROCESSOR and DRIVETAB_QEMU (the qemu-user emulator of the
# target), then include this file. Programs built for the target run under
# that emulator with the target's libraries from /usr/<triplet>: CMake runs
# the unit tests through it, and the end-to-end tests get it as
# DRIVETAB_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DRIVETAB_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DRIVETAB_TRIPLET}-g++)

# Libraries, headers and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DRIVETAB_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulated loader comes from /usr/<triplet>; the libraries must come from
# there too. Without the library path the loader would take the target's C
# library from the host's multiarch directory (/lib/<triplet>, when the
# target's libc6 is installed there), whose version need not match the
# loader's, and threads then crash or hang.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRIVETAB_QEMU} -L /usr/${DRIVETAB_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${DRIVETAB_TRIPLET}/lib)
