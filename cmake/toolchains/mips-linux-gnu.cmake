# Cross build for the box: 32-bit big-endian MIPS Linux, with Debian's
# mips-linux-gnu-g++ (package g++-mips-linux-gnu). The tools are linked
# fully statically, so a single file can be copied to the box.
#
#   cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mips-linux-gnu.cmake
#   cmake --build build-mips

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/mips-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Drop the parts of the static C and C++ libraries that the tools never call.
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--gc-sections")

# The host runs the built programs, the unit tests among them, through the
# user-mode emulator (Debian's qemu-user).
# The tests link dynamically, against the target libraries in the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips -L /usr/mips-linux-gnu)

set(CRID_STATIC ON CACHE BOOL "Link the tools fully statically" FORCE)
