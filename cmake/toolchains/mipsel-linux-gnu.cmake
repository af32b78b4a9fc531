# 32-bit little-endian MIPS (MIPS32 release 2, hard float), the most
# common box, with Debian's g++-mipsel-linux-gnu.
#
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake
set(CRID_TRIPLET mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CRID_QEMU_CPU 24Kf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
