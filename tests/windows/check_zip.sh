#!/usr/bin/env bash
# check_zip.sh CPACK BUILD VERSION OBJDUMP WINE PREFIX
#
# Makes the Windows package of the build folder BUILD with CPack into a
# temp folder, checks what it holds, checks that vidrask.exe imports no DLL
# but the system's own, unpacks it (unzip) and runs vidrask.exe from there
# under Wine on a sample video (made by the build's make_sample_avi.exe).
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
[ "$held" = "./README.md ./vidrask-manual.txt ./vidrask.exe " ] || fail "the zip holds: $held"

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

(cd "$work" && wine_run "$build/make_sample_avi.exe" clip.avi 6 4 3 >/dev/null)
mkdir "$work/run"
status=0
(cd "$work/run" && wine_run "$work/unpacked/vidrask.exe" -fic ../clip.avi >../output.txt) || status=$?
[ "$status" = 0 ] || fail "the packaged program ended with status $status: $(cat "$work/output.txt")"
grep -q $'^Ulozeno snimku: 3\r$' "$work/output.txt" || fail "no count line: $(cat -A "$work/output.txt")"
[ "$(ls "$work/run")" = "$(printf 'out000.bmp\nout001.bmp\nout002.bmp')" ] ||
  fail "files written: $(ls "$work/run")"
echo "ok: $(basename "$zip") holds vidrask.exe, the README and the manual as text; vidrask.exe splits a sample video from the unpacked folder"
