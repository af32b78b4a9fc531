# What the box builds on musl have in common: clang-14 and lld-14 from
# Debian, against the runtime that cmake/musl-runtime.sh made for the
# toolchain file's CPU flags (musl, compiler-rt's builtins, libunwind,
# libc++abi, libc++). Each toolchain file beside this one sets
# CRID_TRIPLET, CMAKE_SYSTEM_PROCESSOR, CRID_CPU_FLAGS (those of the
# oldest core of its family), maybe CRID_CLANG_FLAGS (what clang needs
# besides to build for that core), CRID_GNU_TRIPLET (Debian's cross gcc, which
# builds musl, and whose Linux headers the runtime takes) and
# CRID_QEMU_CPU (that oldest core, under qemu), then includes this file.
#
# Everything is linked statically and explicitly (-nostdlib): the program
# and the unit tests alike, so that nothing of the host's or of Debian's
# target C library gets in.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${CRID_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${CRID_TRIPLET})
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_STRIP llvm-strip-14)

if(NOT CRID_RUNTIME)
  if(DEFINED ENV{CRID_RUNTIME_CACHE})
    set(crid_cache $ENV{CRID_RUNTIME_CACHE})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(crid_cache $ENV{XDG_CACHE_HOME}/crid-tools)
  else()
    set(crid_cache $ENV{HOME}/.cache/crid-tools)
  endif()
  set(CRID_RUNTIME ${crid_cache}/${CRID_TRIPLET})
endif()
set(CRID_RUNTIME ${CRID_RUNTIME} CACHE PATH "The runtime made by cmake/musl-runtime.sh")
if(NOT EXISTS ${CRID_RUNTIME}/usr/lib/libc++.a)
  message(FATAL_ERROR "No runtime for ${CRID_TRIPLET} in ${CRID_RUNTIME}: make it first with "
                      "sh cmake/musl-runtime.sh ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(CMAKE_SYSROOT ${CRID_RUNTIME})
set(CMAKE_FIND_ROOT_PATH ${CRID_RUNTIME})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(crid_lib ${CRID_RUNTIME}/usr/lib)
# The runtime is built without threads, and the program has none: a
# function's static is made without a lock (nor an atomic the ARMv5TE has
# not), and GoogleTest is built without threads of its own. Without them
# it does not see clone's declaration (which <pthread.h> brought), so its
# death tests fork.
set(crid_compile "${CRID_CPU_FLAGS} ${CRID_CLANG_FLAGS} --gcc-toolchain=/nonexistent")
string(APPEND crid_compile " -fno-threadsafe-statics -DGTEST_HAS_PTHREAD=0 -DGTEST_HAS_CLONE=0")
set(gtest_disable_pthreads ON CACHE BOOL "GoogleTest without threads, as the runtime")
set(CMAKE_C_FLAGS_INIT ${crid_compile})
set(CMAKE_CXX_FLAGS_INIT ${crid_compile})
# Without a gcc installation clang knows no C++ headers of its own; these
# are libc++'s.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${CRID_RUNTIME}/usr/include/c++/v1)
# lld folds functions of the same code whose address nothing takes.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${CRID_CPU_FLAGS} --gcc-toolchain=/nonexistent -fuse-ld=lld -static -nostdlib -Wl,--icf=safe ${crid_lib}/crt1.o ${crid_lib}/crti.o")
# What every program links last: musl and the builtins in one group (with
# the C++ runtime before them for C++), then crtn.o.
set(crid_last "-lc ${crid_lib}/libclang_rt.builtins.a -Wl,--end-group ${crid_lib}/crtn.o")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,--start-group ${crid_last}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lc++ -lc++abi -lunwind ${crid_last}")

# The host runs the unit tests through qemu-user, as the oldest core.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -cpu ${CRID_QEMU_CPU})
