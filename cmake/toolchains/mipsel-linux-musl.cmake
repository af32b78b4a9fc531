# 32-bit little-endian MIPS, the most common box: MIPS32 release 1 and
# soft float, so that one program runs on every MIPS32 core, release 1
# (BMIPS4380, BMIPS5000) to release 6 excluded, with or without an FPU.
#
#   sh cmake/musl-runtime.sh cmake/toolchains/mipsel-linux-musl.cmake
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-musl.cmake
set(CRID_TRIPLET mipsel-linux-musl)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CRID_CPU_FLAGS "-march=mips32 -msoft-float")
set(CRID_GNU_TRIPLET mipsel-linux-gnu)
set(CRID_QEMU_CPU 4Kc)
include(${CMAKE_CURRENT_LIST_DIR}/musl-cross.cmake)
