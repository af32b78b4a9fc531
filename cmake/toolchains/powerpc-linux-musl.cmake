# 32-bit PowerPC for the PPC405 boxes: soft float (the 405 has no FPU) and
# no lwsync (which the 405 lacks: sync takes its place).
#
#   sh cmake/musl-runtime.sh cmake/toolchains/powerpc-linux-musl.cmake
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/powerpc-linux-musl.cmake
set(CRID_TRIPLET powerpc-linux-musl)
set(CMAKE_SYSTEM_PROCESSOR ppc)
# Debian's gcc, which builds musl, takes the 128-bit IBM long double by
# default; musl has the 64-bit one, as has clang for musl.
set(CRID_CPU_FLAGS "-mcpu=405 -msoft-float -mlong-double-64")
# gcc's -Os saves and restores registers through helpers of its own
# libgcc (_savegpr_*), which a runtime of compiler-rt has not: musl is
# built for speed here.
set(CRID_MUSL_OPTIMIZE -O2)
# clang-14 says neither that it is soft-float (musl's headers ask) nor
# leaves lwsync out for the 405 without being told.
set(CRID_CLANG_FLAGS "-D_SOFT_FLOAT -D__NO_FPRS__ -Xclang -target-feature -Xclang +msync")
set(CRID_GNU_TRIPLET powerpc-linux-gnu)
set(CRID_QEMU_CPU 405)
include(${CMAKE_CURRENT_LIST_DIR}/musl-cross.cmake)
