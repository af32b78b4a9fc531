# 32-bit big-endian MIPS (MIPS32 release 2, hard float), with Debian's
# g++-mips-linux-gnu.
#
#   cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mips-linux-gnu.cmake
set(CRID_TRIPLET mips-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CRID_QEMU_CPU 24Kf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
