# What the cross builds with Debian's cross compilers (packages
# g++-TRIPLET) have in common. Each toolchain file beside this one sets
# CRID_TRIPLET, CMAKE_SYSTEM_PROCESSOR and, where qemu must be pinned to the
# C library's baseline, CRID_QEMU_CPU, then includes this file.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CRID_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CRID_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CRID_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host runs the built programs, the unit tests among them, through
# the user-mode emulator (Debian's qemu-user); the tests link dynamically,
# against the target libraries in the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
if(CRID_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${CRID_QEMU_CPU})
endif()
list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${CRID_TRIPLET})
