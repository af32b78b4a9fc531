# 32-bit big-endian MIPS: MIPS32 release 1 and soft float, so that one
# program runs on every big-endian MIPS32 core, with or without an FPU.
#
#   sh cmake/musl-runtime.sh cmake/toolchains/mips-linux-musl.cmake
#   cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mips-linux-musl.cmake
set(CRID_TRIPLET mips-linux-musl)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CRID_CPU_FLAGS "-march=mips32 -msoft-float")
set(CRID_GNU_TRIPLET mips-linux-gnu)
set(CRID_QEMU_CPU 4Kc)
include(${CMAKE_CURRENT_LIST_DIR}/musl-cross.cmake)
