#!/bin/sh
# Checks a box's packages as opkg takes them, each under a configuration
# that lists only its own architecture:
#
#   sh tests/ipk_test.sh "FILE'S MACHINE TEXT" "WRAPPER" BUILD/crid-tools_*.ipk
#
# For each package: its ar archive holds debian-binary ("2.0"),
# control.tar.gz and data.tar.gz in that order; unpacked from them as opkg
# does, its control file has every field, its Installed-Size is the
# unpacked tree's (cmake/ipk_installed_size.cmake), and its tree holds the
# stripped static program, the link and the manual pages; the program is
# the same in every package and runs under the wrapper (such as
# "qemu-arm -cpu arm926") by both names. opkg's rule: a package installs
# only where its Architecture is the name of one of the configuration's
# arch lines, so each package is taken by the configuration of its own
# architecture and refused by that of each other one.
#
# Everything is unpacked into one temporary folder, removed at the end.
set -eu
machine=${1:?usage: ipk_test.sh MACHINE WRAPPER IPK...}
wrapper=$2
shift 2
test $# -gt 0 || { echo "ipk_test.sh: no package" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$ipk: $*" >&2
  exit 1
}

# The value of field $1 in the control file $2.
field() {
  sed -n "s/^$1: //p" "$2"
}

# Whether opkg with the configuration $1 takes a package of the
# architecture $2: one of its arch lines names it.
takes() {
  awk -v arch="$2" '$1 == "arch" && $2 == arch { found = 1 } END { exit !found }' "$1"
}

n=0
for ipk in "$@"; do
  n=$((n + 1))
  dir="$work/$n"
  case $ipk in /*) ;; *) ipk=$PWD/$ipk ;; esac
  mkdir -p "$dir/ar" "$dir/control" "$dir/root"
  test "$(ar t "$ipk" | tr '\n' ' ')" = "debian-binary control.tar.gz data.tar.gz " ||
    fail "members out of order: $(ar t "$ipk" | tr '\n' ' ')"
  (cd "$dir/ar" && ar x "$ipk") || fail "not an ar archive"
  test "$(cat "$dir/ar/debian-binary")" = 2.0 || fail "debian-binary is not 2.0"
  tar -xzf "$dir/ar/control.tar.gz" -C "$dir/control" || fail "control.tar.gz is not a gzip tar"
  tar -xzf "$dir/ar/data.tar.gz" -C "$dir/root" || fail "data.tar.gz is not a gzip tar"
  control="$dir/control/control"
  test -f "$control" || fail "no control file"
  for f in Package Version Architecture Maintainer Description Section Priority License Source \
           Installed-Size; do
    test -n "$(field "$f" "$control")" || fail "no $f field"
  done
  test "$(field Package "$control")" = crid-tools || fail "not the package crid-tools"
  arch=$(field Architecture "$control")
  version=$(field Version "$control")
  test "$(basename "$ipk")" = "crid-tools_${version}_$arch.ipk" || fail "not named for $arch"
  printf 'arch all 1\narch noarch 1\narch %s 10\n' "$arch" >"$dir/opkg.conf"

  contents=$(tar -tvzf "$dir/ar/data.tar.gz" |
             awk '{ line = $1 " " $6; if ($7 != "") line = line " " $7 " " $8; print line }')
  for entry in "-rwxr-xr-x ./usr/bin/crid-report" "lrwxrwxrwx ./usr/bin/crid-export -> crid-report" \
               "-rw-r--r-- ./usr/share/man/man1/crid-report.1" \
               "-rw-r--r-- ./usr/share/man/man1/crid-export.1"; do
    printf '%s\n' "$contents" | grep -qxF -- "$entry" || fail "no $entry in: $contents"
  done
  kib=$(cmake -DCRID_INSTALLED_TREE="$dir/root" -P "$top/cmake/ipk_installed_size.cmake")
  test "$(field Installed-Size "$control")" = "$kib" ||
    fail "Installed-Size $(field Installed-Size "$control"), installs $kib KiB"

  program="$dir/root/usr/bin/crid-report"
  info=$(file -b "$program")
  printf '%s\n' "$info" | grep -Eq "^$machine.*statically linked.*, stripped" ||
    fail "the program is not a stripped static $machine program: $info"
  if [ "$n" -gt 1 ]; then
    cmp -s "$program" "$work/1/root/usr/bin/crid-report" || fail "another program than in $1"
  fi
  # shellcheck disable=SC2086 # The wrapper's words.
  out=$(TZ=UTC $wrapper "$program" "$top/examples/abendjournal.crid") || fail "crid-report fails"
  printf '%s\n' "$out" | grep -qx "Titel           : Abendjournal" || fail "crid-report's report is wrong"
  # shellcheck disable=SC2086
  out=$($wrapper "$dir/root/usr/bin/crid-export" "$top/examples/abendjournal.crid") ||
    fail "crid-export fails"
  printf '%s\n' "$out" | grep -qx 'crid_title="Abendjournal"' || fail "crid-export's script is wrong"
  # shellcheck disable=SC2086
  out=$($wrapper "$dir/root/usr/bin/crid-export" --version)
  test "$out" = "crid-export $version" || fail "--version says '$out', the package $version"
  echo "$ipk: $arch, $(stat -c %s "$ipk") bytes, Installed-Size $kib KiB"
done

# Each package under each configuration: taken by its own alone.
i=0
for ipk in "$@"; do
  i=$((i + 1))
  arch=$(field Architecture "$work/$i/control/control")
  j=0
  for other in "$@"; do
    j=$((j + 1))
    if [ "$i" = "$j" ]; then
      takes "$work/$j/opkg.conf" "$arch" || fail "refused under the configuration of $arch"
    elif takes "$work/$j/opkg.conf" "$arch"; then
      fail "taken under the configuration of $other"
    fi
  done
done
echo "packages: $#, each taken by opkg only where its architecture is configured"
