#!/bin/sh
# Builds the C and C++ runtime that a box's musl toolchain file links the
# program against, from Debian's source packages only:
#
#   musl               the C library, built by Debian's cross gcc
#   llvm-toolchain-14  compiler-rt's builtins, libunwind, libc++abi and
#                      libc++, built by Debian's clang-14
#
# both for exactly the CPU flags of the toolchain file, and the Linux
# headers of Debian's linux-libc-dev-ARCH-cross (libc++ takes the futex
# numbers from them). The C++ runtime is made for the program, which has
# one thread: without threads, without internal assertions, and with the
# terminate handler that names a type without the demangler; 32-bit ARM
# takes its atomics from the kernel (arm-kuser-atomics.c).
#
#   sh cmake/musl-runtime.sh cmake/toolchains/mipsel-linux-musl.cmake
#
# The sources come through apt, which checks them against Debian's signed
# lists (a private list of deb-src entries in the cache: the system's own
# sources are left as they are). Debian's packaging patches of musl are
# applied; the LLVM runtimes are built from the upstream tarball of the
# source package, as Debian's patches there are for its own compilers.
#
# The runtime goes into the cache folder, $CRID_RUNTIME_CACHE or else
# ${XDG_CACHE_HOME:-$HOME/.cache}/crid-tools, as TRIPLET-KEY, where the key
# is made of the CPU flags, the source versions and this script (but its
# comments) with arm-kuser-atomics.c; the link
# TRIPLET points at the one built last, and the toolchain file finds it
# there. A runtime already built for the same key is reused; one is put in
# place whole or not at all.
set -eu

toolchain=${1:?usage: musl-runtime.sh TOOLCHAIN_FILE}
setting() {
  sed -n "s/^set($1 \"*\([^\"]*\)\"*)\$/\1/p" "$toolchain"
}
triplet=$(setting CRID_TRIPLET)
flags=$(setting CRID_CPU_FLAGS)
clang_flags=$(setting CRID_CLANG_FLAGS)
musl_optimize=$(setting CRID_MUSL_OPTIMIZE)
musl_optimize=${musl_optimize:--Os}
gnu=$(setting CRID_GNU_TRIPLET)
processor=$(setting CMAKE_SYSTEM_PROCESSOR)
if [ -z "$triplet" ] || [ -z "$flags" ] || [ -z "$gnu" ] || [ -z "$processor" ]; then
  echo "musl-runtime.sh: $toolchain: not a musl toolchain file" >&2
  exit 1
fi
for tool in "$gnu-gcc" clang-14 llvm-ar-14 llvm-ranlib-14 llvm-nm-14 cmake make apt-get \
            dpkg-source sha256sum; do
  command -v "$tool" >/dev/null ||
    { echo "musl-runtime.sh: $tool is missing (see the README's packages)" >&2; exit 1; }
done
test -f "/usr/$gnu/include/linux/futex.h" ||
  { echo "musl-runtime.sh: no /usr/$gnu/include/linux: install linux-libc-dev-*-cross" >&2; exit 1; }

cache=${CRID_RUNTIME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/crid-tools}
mkdir -p "$cache/apt/lists/partial" "$cache/sources"
jobs=$(nproc 2>/dev/null || echo 2)

# Debian's source lists, in the cache.
list="$cache/apt/sources.list"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" >"$list"
apt() {
  "$@" -q -o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt"
}
if ! ls "$cache/apt/lists/"*Sources* >/dev/null 2>&1; then
  apt apt-get update >&2
fi
version() {
  apt apt-cache showsrc "$1" | sed -n 's/^Version: //p' | head -n 1
}
musl=$(version musl)
llvm=$(version llvm-toolchain-14)
if [ -z "$musl" ] || [ -z "$llvm" ]; then
  echo "musl-runtime.sh: Debian's sources of musl or llvm-toolchain-14 not found" >&2
  exit 1
fi
headers=$(dpkg-query -W -f '${Version}' "linux-libc-dev-$(dpkg-query -S "/usr/$gnu/include/linux/futex.h" |
          sed 's/^linux-libc-dev-\([^:]*\):.*/\1/')" 2>/dev/null || echo unknown)

here=$(dirname "$0")
key=$(printf '%s\n' "$triplet" "$flags" "$clang_flags" "$musl_optimize" "$musl" "$llvm" "$headers" \
        "$(sed '/^ *#/d' "$0" | cat - "$here/arm-kuser-atomics.c" | sha256sum)" |
      sha256sum | cut -c1-16)
runtime="$cache/$triplet-$key"
if [ -f "$runtime/usr/lib/libc++.a" ]; then
  ln -sfn "$triplet-$key" "$cache/$triplet"
  echo "$runtime"
  exit 0
fi

# The sources, fetched once and checked by apt. Lists kept from an earlier
# run may name versions the archive has since dropped: then the lists are
# fetched afresh and the new versions built.
fetch() {
  (cd "$cache/sources" &&
   apt apt-get source --download-only "musl=$musl" "llvm-toolchain-14=$llvm" >&2)
}
if ! fetch; then
  if [ -n "${CRID_RUNTIME_LISTS_FRESH:-}" ]; then
    echo "musl-runtime.sh: the sources of musl $musl or llvm-toolchain-14 $llvm cannot be fetched" >&2
    exit 1
  fi
  apt apt-get update >&2
  CRID_RUNTIME_LISTS_FRESH=1 exec sh "$0" "$@"
fi
upstream=${llvm#*:}
upstream=${upstream%-*}
tarball="$cache/sources/llvm-toolchain-14_$upstream.orig.tar.xz"
test -f "$tarball" || { echo "musl-runtime.sh: $tarball is missing" >&2; exit 1; }

work=$(mktemp -d "$cache/work-$triplet.XXXXXX")
trap 'rm -rf "$work"' EXIT
sysroot="$work/sysroot"
mkdir -p "$sysroot/usr/include"

echo "== musl $musl for $triplet ($flags)" >&2
# apt checked the files against the signed lists; dpkg-source checks them
# against the .dsc (and warns that it has no key for its signature).
dpkg-source -x "$cache/sources/musl_${musl#*:}.dsc" "$work/musl" >"$work/dpkg-source.log" 2>&1 ||
  { cat "$work/dpkg-source.log" >&2; exit 1; }
mkdir "$work/musl-build"
(cd "$work/musl-build" &&
 CROSS_COMPILE="$gnu-" CC="$gnu-gcc" CFLAGS="$flags $musl_optimize" \
   ../musl/configure --prefix=/usr --target="$triplet" --disable-shared >configure.log 2>&1 &&
 make -j"$jobs" >make.log 2>&1 &&
 make DESTDIR="$sysroot" install >install.log 2>&1) ||
  { tail -n 30 "$work/musl-build/"*.log >&2; exit 1; }
cp -R "/usr/$gnu/include/linux" "/usr/$gnu/include/asm" "/usr/$gnu/include/asm-generic" \
  "$sysroot/usr/include/"

echo "== LLVM $llvm runtimes for $triplet ($flags)" >&2
llvm_dir=llvm-toolchain-14_$upstream
tar -xJf "$tarball" -C "$work" \
  "$llvm_dir/runtimes" "$llvm_dir/cmake" "$llvm_dir/llvm/cmake" "$llvm_dir/llvm/utils" \
  "$llvm_dir/compiler-rt" "$llvm_dir/libunwind" "$llvm_dir/libcxxabi" "$llvm_dir/libcxx"
case $processor in
  arm)
    # compiler-rt's __sync_* of 32-bit ARM are made of ARMv6's ldrex and
    # strex, which the ARMv5TE has not; a runtime without threads needs
    # none of them.
    sed -i '/arm\/sync_fetch_and_/d' "$work/$llvm_dir/compiler-rt/lib/builtins/CMakeLists.txt"
    ;;
esac
# Each function and datum in a section of its own, so that the program's
# link leaves out what it does not use.
cflags="--target=$triplet $flags $clang_flags --sysroot=$sysroot --gcc-toolchain=/nonexistent -Os"
cflags="$cflags -ffunction-sections -fdata-sections"
# Without threads a function's static needs no lock, nor (on the ARMv5TE)
# an atomic.
cxxflags="$cflags -fno-threadsafe-statics"
cmake -G "Unix Makefiles" -S "$work/$llvm_dir/runtimes" -B "$work/llvm-build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sysroot/usr" \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_ASM_COMPILER=clang-14 \
  -DCMAKE_C_COMPILER_TARGET="$triplet" -DCMAKE_CXX_COMPILER_TARGET="$triplet" \
  -DCMAKE_ASM_COMPILER_TARGET="$triplet" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_ASM_FLAGS="$cflags" \
  -DCMAKE_AR="$(command -v llvm-ar-14)" -DCMAKE_RANLIB="$(command -v llvm-ranlib-14)" \
  -DCMAKE_NM="$(command -v llvm-nm-14)" -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
  -DLLVM_ENABLE_RUNTIMES="compiler-rt;libunwind;libcxxabi;libcxx" -DLLVM_INCLUDE_TESTS=OFF \
  -DCOMPILER_RT_BUILD_BUILTINS=ON -DCOMPILER_RT_BUILD_SANITIZERS=OFF \
  -DCOMPILER_RT_BUILD_XRAY=OFF -DCOMPILER_RT_BUILD_LIBFUZZER=OFF \
  -DCOMPILER_RT_BUILD_PROFILE=OFF -DCOMPILER_RT_BUILD_MEMPROF=OFF \
  -DCOMPILER_RT_BUILD_ORC=OFF -DCOMPILER_RT_BUILD_CRT=OFF \
  -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCOMPILER_RT_USE_LIBCXX=OFF \
  -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_INCLUDE_TESTS=OFF \
  -DLIBUNWIND_ENABLE_THREADS=OFF -DLIBUNWIND_ENABLE_ASSERTIONS=OFF \
  -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXXABI_USE_LLVM_UNWINDER=ON \
  -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_ENABLE_STATIC_UNWINDER=OFF \
  -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBCXXABI_ENABLE_THREADS=OFF \
  -DLIBCXXABI_ENABLE_ASSERTIONS=OFF -DLIBCXXABI_NON_DEMANGLING_TERMINATE=ON \
  -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_HAS_MUSL_LIBC=ON -DLIBCXX_CXX_ABI=libcxxabi \
  -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=OFF \
  -DLIBCXX_ENABLE_THREADS=OFF -DLIBCXX_ENABLE_DEBUG_MODE_SUPPORT=OFF \
  -DLIBCXX_ENABLE_EXPERIMENTAL_LIBRARY=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF \
  -DLIBCXX_INCLUDE_TESTS=OFF >"$work/llvm-configure.log" 2>&1 ||
  { tail -n 30 "$work/llvm-configure.log" >&2; exit 1; }
make -C "$work/llvm-build" -j"$jobs" install >"$work/llvm-make.log" 2>&1 ||
  { grep -m 20 -E "error|Error" "$work/llvm-make.log" >&2; exit 1; }
# The builtins' archive beside the others, by one name for every target.
mv "$sysroot/usr/lib/linux/libclang_rt.builtins-"*.a "$sysroot/usr/lib/libclang_rt.builtins.a"
rmdir "$sysroot/usr/lib/linux"
# The ARMv5TE's atomics, through the kernel's helpers, among the builtins.
if [ "$processor" = arm ]; then
  # shellcheck disable=SC2086 # The flags' words.
  clang-14 $cflags -c "$here/arm-kuser-atomics.c" -o "$work/kuser-atomics.o"
  llvm-ar-14 rs "$sysroot/usr/lib/libclang_rt.builtins.a" "$work/kuser-atomics.o"
fi

rm -rf "$runtime"
mv "$sysroot" "$runtime"
ln -sfn "$triplet-$key" "$cache/$triplet"
echo "$runtime"
