#!/usr/bin/env bash
# check_hardening.sh READELF OBJDUMP PROGRAM LIBRARY FORTIFIED
#
# Reads the built program and library with readelf and checks the marks of
# cmake/hardening.cmake: relocations resolved at start (BIND_NOW) into a
# read-only table (GNU_RELRO), a position-independent program (PIE) without
# text relocations, the stack protector's __stack_chk_fail imported and,
# where FORTIFIED is 1 (an optimised build), checked libc calls (__*_chk).
# On x86-64 it also reads the program's code (objdump -d) for the stack
# clash protection's probes: functions whose frame spans more than a page
# (the threaded run's and the scattered reads' arrays of pieces) touch each
# page of it as they grow the stack, with "or $0x0,...(%rsp)".
# grep reads here-strings, not pipes: grep -q stops reading at its first
# match, which a pipe under pipefail may report as a failure.
set -euo pipefail
readelf=$1
objdump=$2
program=$3
library=$4
fortified=$5
fail() { echo "FAIL: $*"; exit 1; }

dynamic=$("$readelf" -dW "$program")
grep -E '\((FLAGS|FLAGS_1)\)' <<<"$dynamic" || true
grep -qE '\(FLAGS\) +.*\bBIND_NOW\b|\(FLAGS_1\) +Flags:.*\bNOW\b' <<<"$dynamic" ||
  fail "$program is not bound at start (no BIND_NOW in FLAGS or NOW in FLAGS_1)"
grep -qE '\(FLAGS_1\) +Flags:.*\bPIE\b' <<<"$dynamic" || fail "$program has no PIE in FLAGS_1"
if grep -qE '\(TEXTREL\)|\bTEXTREL\b' <<<"$dynamic"; then
  fail "$program has text relocations: its code is written at load time"
fi
type=$("$readelf" -hW "$program" | grep -E '^ +Type:')
grep -qE 'Type: +DYN\b' <<<"$type" || fail "$program is no position-independent program: $type"
grep -qE '^ +GNU_RELRO\b' <<<"$("$readelf" -lW "$program")" ||
  fail "$program has no GNU_RELRO segment"

machine=$("$readelf" -hW "$program" | sed -n 's/^ *Machine: *//p')
if [ "$machine" = "Advanced Micro Devices X86-64" ]; then
  probes=$("$objdump" -d --no-show-raw-insn "$program" |
    grep -cE '\sor[q]?\s+\$0x0,(0x[0-9a-f]+)?\(%rsp\)' || true)
  [ "$probes" -gt 0 ] ||
    fail "$program has no stack probes: built without -fstack-clash-protection (or no" \
      "function's frame spans more than a page any more)"
  clash="$probes stack probes"
else
  clash="stack probes not read on $machine"
fi

# Imported functions: the undefined symbols of the dynamic symbol table.
imported=$("$readelf" --dyn-syms -W "$program" |
  awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u)
grep -qx '__stack_chk_fail' <<<"$imported" || fail "$program imports no __stack_chk_fail"
checked=$(grep -E '^__.+_chk$' <<<"$imported" | grep -vx '__stack_chk_fail' | tr '\n' ' ' || true)
# The library's objects, which other programs link: the same calls.
library_symbols=$("$readelf" -sW "$library" | awk '$7 == "UND" { print $8 }' | sort -u)
grep -qx '__stack_chk_fail' <<<"$library_symbols" ||
  fail "$library: no object calls __stack_chk_fail"
if [ "$fortified" = 1 ]; then
  [ -n "$checked" ] || fail "$program imports no checked libc call (__*_chk)"
  grep -qE '^__.+_chk$' <<<"$library_symbols" ||
    fail "$library: no object makes a checked libc call (__*_chk)"
  echo "ok: $(basename "$program") is PIE, bound at start, RELRO, with the stack protector," \
    "$clash; checked calls: $checked"
else
  echo "ok: $(basename "$program") is PIE, bound at start, RELRO, with the stack protector," \
    "$clash; no checked calls expected in this build"
fi
