# 32-bit ARM for every ARM box: ARMv5TE and soft float, so that one static
# program runs on every ARM core from the ARM926EJ-S up (ARMv6, ARMv7,
# ARMv8 in 32-bit mode), whatever the float ABI of the box's image.
#
#   sh cmake/musl-runtime.sh cmake/toolchains/arm-linux-musleabi.cmake
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-musleabi.cmake
set(CRID_TRIPLET arm-linux-musleabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CRID_CPU_FLAGS "-march=armv5te -marm -mfloat-abi=soft")
set(CRID_GNU_TRIPLET arm-linux-gnueabi)
set(CRID_QEMU_CPU arm926)
include(${CMAKE_CURRENT_LIST_DIR}/musl-cross.cmake)
