# 32-bit ARM (ARMv7-A, Thumb-2, VFP, hard-float ABI), with Debian's
# g++-arm-linux-gnueabihf.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CRID_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CRID_QEMU_CPU cortex-a15)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes that the passing of some arguments changed in GCC 7.1; the
# whole program is built by one compiler, so the note says nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
