#!/usr/bin/env bash
# check_zip.sh CPACK BUILD VERSION OBJDUMP WINE PREFIX
#
# Makes the Windows package of the build folder BUILD with CPack into a
# temp folder, checks what it holds (README.txt with CR LF line ends, the
# licence), checks that vidrask.exe imports no DLL but the system's own and
# carries the hardening marks of its headers, unpacks it (unzip) and runs
# vidrask.exe from there under Wine on a sample video (made by the build's
# make_sample_avi.exe).
set -euo pipefail
cpack=$1
build=$(realpath "$2")
version=$3
objdump=$4
wine=$5
prefix=$6
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
wine_run() { bash "$here/wine_run.sh" "$wine" "$prefix" "$@"; }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not make the package"
fi
zip=$work/out/vidrask-$version-win64.zip
[ -f "$zip" ] || fail "no $(basename "$zip") in: $(ls "$work/out")"

unzip -q "$zip" -d "$work/unpacked"
held=$(cd "$work/unpacked" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "./LICENSE ./README.txt ./vidrask-manual.txt ./vidrask.exe " ] || fail "the zip holds: $held"

readme=$work/unpacked/README.txt
cmp -s "$readme" "$here/../../README.txt" || fail "README.txt in the zip is not the project's README.txt"
if grep -q $'[^\r]$' "$readme"; then fail "a line of README.txt does not end in CR LF"; fi
grep -q '^Copyright (c) 2026 The vidrask developers$' "$work/unpacked/LICENSE" ||
  fail "LICENSE names no holder: $(head -3 "$work/unpacked/LICENSE")"

manual=$work/unpacked/vidrask-manual.txt
head -1 "$manual" | grep -q '^VIDRASK(1)' || fail "the manual text begins: $(head -1 "$manual")"
grep -q 'SYNOPSIS' "$manual" || fail "the manual text has no SYNOPSIS"
if grep -q $'\b' "$manual"; then fail "the manual text holds backspace sequences"; fi
if grep -q $'[^\r]$' "$manual"; then fail "a line of the manual text does not end in CR LF"; fi

# Only system DLLs: no C++ runtime, libgcc or winpthread DLL beside the program.
imports=$("$objdump" -p "$work/unpacked/vidrask.exe" | sed -n 's/^\s*DLL Name: //p')
echo "vidrask.exe imports: $(echo $imports)"
if echo "$imports" | grep -qiv '^\(kernel32\|msvcrt\|shell32\|advapi32\|user32\|ucrtbase\|api-ms-win-.*\)\.dll$'; then
  fail "vidrask.exe needs a DLL of its own: $(echo $imports)"
fi

# The hardening of cmake/hardening.cmake: loaded at any address, also above
# 4 GiB (DYNAMIC_BASE, HIGH_ENTROPY_VA, which needs LARGE_ADDRESS_AWARE and
# a table of base relocations to move the image by), with no code run from
# the stack or heap (NX_COMPAT).
headers=$("$objdump" -p "$work/unpacked/vidrask.exe")
# A field of the header and the lines of its flags below it (here-strings:
# grep -q may stop reading early, which a pipe would report as a failure).
flags_of() { sed -n "/^$1\b/,/^[A-Z]/p" <<<"$headers" | sed '1!{/^[A-Z]/d}'; }
characteristics=$(flags_of DllCharacteristics)
echo "vidrask.exe: $(echo $characteristics)"
for mark in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$mark" <<<"$characteristics" || fail "vidrask.exe is not marked $mark"
done
grep -qw 'large address aware' <<<"$(flags_of Characteristics)" ||
  fail "vidrask.exe is not large address aware"
if grep -qw 'relocations stripped' <<<"$(flags_of Characteristics)"; then
  fail "vidrask.exe has its relocations stripped: it cannot be moved"
fi
grep -qE '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$headers" ||
  fail "vidrask.exe has no base relocations: $(grep 'Entry 5' <<<"$headers")"

(cd "$work" && wine_run "$build/make_sample_avi.exe" clip.avi 6 4 3 >/dev/null)
mkdir "$work/run"
status=0
(cd "$work/run" && wine_run "$work/unpacked/vidrask.exe" -fic ../clip.avi >../output.txt) || status=$?
[ "$status" = 0 ] || fail "the packaged program ended with status $status: $(cat "$work/output.txt")"
grep -q $'^Ulozeno snimku: 3\r$' "$work/output.txt" || fail "no count line: $(cat -A "$work/output.txt")"
[ "$(ls "$work/run")" = "$(printf 'out000.bmp\nout001.bmp\nout002.bmp')" ] ||
  fail "files written: $(ls "$work/run")"
# The cmd.exe commands of README.txt, run by Wine's cmd.exe in a folder that
# holds vidrask.exe and the sample video as clip.avi.
mkdir "$work/cmd"
cp "$work/clip.avi" "$work/unpacked/vidrask.exe" "$work/cmd/"
commands=""
while IFS= read -r line; do
  commands+="${commands:+ && }$line"
done < <(sed -n '/^In cmd.exe/,/^In PowerShell/p' "$readme" | tr -d '\r' | sed -n 's/^    //p')
[ -n "$commands" ] || fail "README.txt shows no cmd.exe commands"
status=0
(cd "$work/cmd" && wine_run cmd /c "$commands" >../cmd.txt) || status=$?
[ "$status" = 0 ] || fail "README.txt's cmd.exe commands ($commands) ended with status $status: $(cat "$work/cmd.txt")"
[ "$(ls "$work/cmd/frames")" = "$(printf 'f00000.bmp\nf00001.bmp\nf00002.bmp')" ] ||
  fail "README.txt's cmd.exe commands wrote: $(ls "$work/cmd/frames")"
echo "ok: $(basename "$zip") holds vidrask.exe, README.txt (CR LF), LICENSE and the manual as text; vidrask.exe splits a sample video from the unpacked folder, also by README.txt's cmd.exe commands"
