#!/bin/sh
# Fails when a box program holds an instruction outside the set that the
# oldest core of its family has, so that it would stop on such a core:
#
#   sh cmake/check-instructions.sh build-mipsel/crid-report mips32r1-sf
#
# Sets:
#   mips32r1-sf  MIPS32 release 1 without FPU: none of release 2's ext, ins,
#                seb, seh, wsbh, rotr, rotrv, di, ei, ehb, jr.hb, jalr.hb,
#                synci, and no FPU instruction. rdhwr $29 (the thread
#                pointer) is release 2 too, but Linux emulates it on every
#                core, and musl reads the thread pointer so. A word that
#                has no name fails, but for the three data words of musl's
#                __start and 0x04170001, a reserved instruction put where
#                the code must never come, to stop there.
#   ppc405-sf    PowerPC 405 without FPU: no floating point, and none of
#                lwsync, isel and the 64-bit instructions, which the 405
#                lacks. A word that has no name fails, but for the data
#                word of musl's _start.
#   armv5te-sf   ARMv5TE (the ARM926EJ-S) in ARM state without FPU: none
#                of ARMv6's and ARMv7's ldrex, strex, clrex, barriers
#                (dmb, dsb, isb), sign and zero extensions, byte reversals,
#                SIMD and saturating halves, movw, movt, bit fields, nor
#                any VFP or NEON instruction, coprocessor access or
#                Thumb-2. musl picks its atomics and thread pointer at
#                start by the kernel's and the core's: its ARMv6 and ARMv7
#                forms (__a_cas_v6, __a_barrier_v7, __a_gettp_cp15, ...)
#                run only on such cores, and are let be; the kernel's
#                helpers serve the ARMv5TE. So is the unwinder's saving and
#                restoring of VFP registers, which runs only for a frame
#                that saved them, and no soft-float code does. Data words
#                are the literal pools between functions.
#   armv8a       ARMv8.0-A (the Cortex-A53): none of the large system
#                extensions' atomics (cas, swp, ldadd, ...) nor ldapr,
#                which came later. The helpers of compiler-rt's outline
#                atomics (__aarch64_*) choose them only where the core
#                has them.
#
# The program is disassembled with Debian's binutils for the target
# (OBJDUMP, else TRIPLET-objdump by the set), told the newest instruction
# set of the family, so that every instruction has its name.
set -eu
program=${1:?usage: check-instructions.sh PROGRAM SET}
set=${2:?usage: check-instructions.sh PROGRAM SET}
case $set in
  mips32r1-sf)
    objdump=${OBJDUMP:-mips-linux-gnu-objdump}
    options="-m mips:isa32r2"
    # Every FPU instruction has a $f register, a format after a dot or is
    # a branch or move on the FPU's condition (bc1*, movf, movt).
    forbidden='^(ext|ins|seb|seh|wsbh|rotr|rotrv|di|ei|ehb|synci|bc1.*|movf|movt|[ls][wd]x?c1|luxc1|suxc1|m[ft]h?c1|[cm]fc1|ctc1|.*\..*)$'
    # shellcheck disable=SC2016 # A pattern for awk, not for the shell.
    operands='\$f[0-9]'
    words='^(__start:.*|.*:0x4170001)$'
    ;;
  ppc405-sf)
    objdump=${OBJDUMP:-powerpc-linux-gnu-objdump}
    options="-M 405"
    forbidden='^(f.*|l[fs]f.*|stf.*|mffs.*|mtfs.*|mcrfs|lwsync|isel|ld|ldu|ldx|ldux|std|stdu|stdx|stdux|rld.*|sld.*|srd.*|srad.*|extsw.*|mulld.*|mulhd.*|divd.*|cmpd.*|tdi?|fcfid.*)$'
    operands='^$'
    words='^_start:.*$'
    ;;
  armv5te-sf)
    objdump=${OBJDUMP:-arm-linux-gnueabi-objdump}
    options="-m armv8-a"
    c='(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?'
    forbidden="^(ldrex.*|strex.*|clrex|dmb|dsb|isb|sxt.*|uxt.*|rev.*|rbit.*|sel$c|pkh.*|ssat.*|usat.*|umaal.*|[su](add|sub)(8|16).*|[su](asx|sax).*|[su]?q(add|sub)(8|16).*|[su]?q?(asx|sax).*|[su]h(add|sub|asx|sax).*|usada?8.*|sml[as]l?d.*|smm(la|ls|ul).*|smu[as]d.*|movw.*|movt.*|bf[ci].*|[su]bfx.*|mls.*|[su]div.*|cps.*|srs.*|rfe.*|setend|sev.*|wfe.*|wfi.*|yield.*|v.*|f.*|mcr.*|mrc.*|cdp.*|ldc.*|stc.*|.*\..*|;.*)$"
    operands='^$'
    words='.*'
    allowed='^__a_(cas|barrier)_v[67]$|^__a_gettp_cp15$|^_ZN9libunwind13Registers_arm[0-9]+(save|restore)VFP'
    ;;
  armv8a)
    objdump=${OBJDUMP:-aarch64-linux-gnu-objdump}
    options=
    forbidden='^(cas.*|swp.*|ld(add|clr|eor|set|smax|smin|umax|umin).*|st(add|clr|eor|set|smax|smin|umax|umin).*|ldapr.*)$'
    operands='^$'
    words='^$'
    allowed='^__aarch64_'
    ;;
  *)
    echo "check-instructions.sh: unknown set $set (mips32r1-sf, ppc405-sf, armv5te-sf, armv8a)" >&2
    exit 1
    ;;
esac
# shellcheck disable=SC2086
listing=$("$objdump" -d $options "$program") ||
  { echo "check-instructions.sh: $objdump cannot read $program" >&2; exit 1; }
# The mnemonic is the third tab-separated column, its operands follow.
found=$(printf '%s\n' "$listing" | awk -F'\t' -v forbidden="$forbidden" -v operands="$operands" \
             -v words="$words" -v allowed="${allowed:-^$}" '
  /^[0-9a-f]+ <.*>:$/ {
    function_name = $0
    match($0, /<.*>/)
    name = substr($0, RSTART + 1, RLENGTH - 2)
  }
  NF >= 3 && !(allowed != "^$" && name ~ allowed) {
    split($3, word, " ")
    rest = substr($3, length(word[1]) + 1) (NF >= 4 ? $4 : "")
    gsub(/ /, "", rest)
    if (word[1] ~ /^\.(word|long|short|byte|inst)/ && (name ":" rest) ~ words) next
    if (word[1] ~ forbidden || word[1] ~ /^\./ || (operands != "^$" && rest ~ operands)) {
      count[word[1]]++
      if (!(word[1] in first)) first[word[1]] = function_name
    }
  }
  END { for (m in count) printf "%s: %d, the first in %s\n", m, count[m], first[m] }')
if [ -n "$found" ]; then
  echo "$program: instructions outside $set:" >&2
  printf '%s\n' "$found" | sort >&2
  exit 1
fi
echo "$program: only $set instructions ($(printf '%s\n' "$listing" | awk -F'\t' 'NF >= 3' | wc -l) checked)"
