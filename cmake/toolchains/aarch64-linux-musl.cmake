# 64-bit ARM (ARMv8-A) for the AArch64 boxes.
#
#   sh cmake/musl-runtime.sh cmake/toolchains/aarch64-linux-musl.cmake
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-musl.cmake
set(CRID_TRIPLET aarch64-linux-musl)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CRID_CPU_FLAGS "-march=armv8-a")
set(CRID_GNU_TRIPLET aarch64-linux-gnu)
set(CRID_QEMU_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/musl-cross.cmake)
