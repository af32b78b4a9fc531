#!/usr/bin/env python3
"""Prints what each part of a box program takes, from lld's link map
(BUILD/crid-report.map) and the size of the stripped program:

  cmake/size-parts.py BUILD/crid-report.map STRIPPED_PROGRAM

A part is the bytes of the input sections in the program's file (those of
the sections that are loaded, but for .bss) by where they come from: our
code (libcrid.a and main.cc), the character tables (charset.cc's data),
musl (libc.a and its crt files), libc++, libc++abi, the unwinder
(libunwind.a), compiler-rt's builtins, and what the linker makes itself
(merged strings, the unwind index, the GOT). What is left of the file is
its headers and the padding between sections.
"""

import os
import re
import sys

PARTS = ["our code", "tables", "musl", "libc++", "libc++abi", "unwinder", "builtins",
         "linker", "headers"]
ARCHIVES = {"libc.a": "musl", "libc++.a": "libc++", "libc++abi.a": "libc++abi",
            "libunwind.a": "unwinder", "libclang_rt.builtins.a": "builtins"}
# An output section line: VMA LMA Size Align Out; an input section line has
# its name after eight more blanks.
OUTPUT = re.compile(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+ (\S.*)$")
INPUT = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+ {9}(\S.*):\((.*)\)$")


def part(source, section):
    """The part of an input section from `source` (a file, or archive(member))."""
    member = re.match(r"^(?:.*/)?([^/(]+)\((.*)\)$", source)
    name = os.path.basename(source)
    if member:
        archive, obj = member.groups()
        if archive in ARCHIVES:
            return ARCHIVES[archive]
        name = obj
    if name in ("crt1.o", "crti.o", "crtn.o"):
        return "musl"
    if source.startswith("<"):
        return "linker"
    if name.startswith("charset.cc.") and re.match(r"\.(rodata|data)", section):
        return "tables"
    return "our code"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: size-parts.py MAP STRIPPED_PROGRAM")
    sizes = dict.fromkeys(PARTS, 0)
    loaded = False
    with open(sys.argv[1], encoding="utf-8", errors="replace") as lines:
        for line in lines:
            found = INPUT.match(line)
            if found:
                if loaded:
                    sizes[part(found.group(2), found.group(3))] += int(found.group(1), 16)
                continue
            found = OUTPUT.match(line)
            if found:
                name = found.group(3).strip()
                loaded = int(found.group(1), 16) != 0 and not re.match(r"\.(t|s)?bss", name)
    program = os.path.getsize(sys.argv[2])
    sizes["headers"] = program - sum(sizes.values())
    print(", ".join("%s %.1f KiB" % (p, sizes[p] / 1024) for p in PARTS))


main()
