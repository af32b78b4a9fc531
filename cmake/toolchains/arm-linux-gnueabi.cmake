# 32-bit ARM for every ARM box: ARMv5TE, soft float (Debian's armel port,
# g++-arm-linux-gnueabi, whose C library has the same baseline). The
# program is static, so it runs on ARMv6 and ARMv7 boxes as well, whatever
# their float ABI.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabi.cmake
set(CRID_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CRID_QEMU_CPU arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes that the passing of some arguments changed in GCC 7.1; the
# whole program is built by one compiler, so the note says nothing here.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -Wno-psabi")
