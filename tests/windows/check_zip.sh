#!/usr/bin/env bash
# check_zip.sh CPACK BUILD VERSION OBJDUMP WINE PREFIX
#
# Makes the Windows package of the build folder BUILD with CPack into a
# temp folder, checks what it holds (one folder vidrask-VERSION-win64/ with
# the program, README.txt, the licence and the manual, each text file with
# CR LF line ends), checks that vidrask.exe imports no DLL but the system's
# own and carries the hardening marks of its headers, unpacks it (unzip) and
# runs vidrask.exe from there under Wine on a sample video (made by the
# build's make_sample_avi.exe).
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

# One folder, vidrask-VERSION-win64/, holds everything: unpacking puts
# nothing loose beside the zip.
folder=vidrask-$version-win64
loose=$(unzip -Z1 "$zip" | grep -v "^$folder/" || true)
[ -z "$loose" ] || fail "the zip holds outside $folder/: $(echo $loose)"
unzip -q "$zip" -d "$work/unpacked"
top=$(cd "$work/unpacked" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$top" = "./$folder " ] || fail "the zip unpacks into: $top"
unpacked=$work/unpacked/$folder
held=$(cd "$unpacked" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "./LICENSE ./README.txt ./vidrask-manual.txt ./vidrask.exe " ] ||
  fail "$folder/ holds: $held"

# Every text file (all but the program) ends each line, the last and the
# empty ones too, in CR LF: as many CRs as line feeds, each CR before a line
# feed, and a line feed as the last byte.
count() { tr -cd "$1" <"$2" | wc -c; }
for text in LICENSE README.txt vidrask-manual.txt; do
  file=$unpacked/$text
  line_feeds=$(count '\n' "$file")
  crs=$(count '\r' "$file")
  pairs=$(grep -c $'\r$' "$file" || true)
  last=$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')
  if [ "$line_feeds" = 0 ] || [ "$crs" != "$line_feeds" ] || [ "$pairs" != "$line_feeds" ] ||
      [ "$last" != 0a ]; then
    fail "$text: not every line ends in CR LF ($line_feeds line feeds, $crs CRs," \
      "$pairs lines ending in CR, last byte $last)"
  fi
done

readme=$unpacked/README.txt
cmp -s "$readme" "$here/../../README.txt" ||
  fail "README.txt in the zip is not the project's README.txt"
cmp -s <(tr -d '\r' <"$unpacked/LICENSE") "$here/../../LICENSE" ||
  fail "LICENSE in the zip is not the project's LICENSE"
grep -q $'^Copyright (c) 2026 The vidrask developers\r$' "$unpacked/LICENSE" ||
  fail "LICENSE names no holder: $(head -3 "$unpacked/LICENSE")"

manual=$unpacked/vidrask-manual.txt
first_line=$(head -1 "$manual")
[[ "$first_line" == 'VIDRASK(1)'* ]] || fail "the manual text begins: $first_line"
grep -q 'SYNOPSIS' "$manual" || fail "the manual text has no SYNOPSIS"
if grep -q $'\b' "$manual"; then fail "the manual text holds backspace sequences"; fi
# The manual's Windows form (tests/docs/windows_text.sh checks its words).
grep -qF 'mkdir frames' "$manual" ||
  fail "the manual text is not the Windows form: no 'mkdir frames'"
if grep -qF 'mkdir -p' "$manual"; then fail "the manual text writes 'mkdir -p'"; fi

# Only system DLLs: no C++ runtime, libgcc or winpthread DLL beside the program.
imports=$("$objdump" -p "$unpacked/vidrask.exe" | sed -n 's/^\s*DLL Name: //p')
echo "vidrask.exe imports: $(echo $imports)"
if grep -qiv '^\(kernel32\|msvcrt\|shell32\|advapi32\|user32\|ucrtbase\|api-ms-win-.*\)\.dll$' <<<"$imports"; then
  fail "vidrask.exe needs a DLL of its own: $(echo $imports)"
fi

# The hardening of cmake/hardening.cmake: loaded at any address, also above
# 4 GiB (DYNAMIC_BASE, HIGH_ENTROPY_VA, which needs LARGE_ADDRESS_AWARE and
# a table of base relocations to move the image by), with no code run from
# the stack or heap (NX_COMPAT).
headers=$("$objdump" -p "$unpacked/vidrask.exe")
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
(cd "$work/run" && wine_run "$unpacked/vidrask.exe" -fic ../clip.avi >../output.txt) || status=$?
[ "$status" = 0 ] || fail "the packaged program ended with status $status: $(cat "$work/output.txt")"
grep -q $'^Ulozeno snimku: 3\r$' "$work/output.txt" || fail "no count line: $(cat -A "$work/output.txt")"
[ "$(ls "$work/run")" = "$(printf 'out000.bmp\nout001.bmp\nout002.bmp')" ] ||
  fail "files written: $(ls "$work/run")"
# The cmd.exe commands of README.txt, run by Wine's cmd.exe in a folder that
# holds vidrask.exe and the sample video as clip.avi.
mkdir "$work/cmd"
cp "$work/clip.avi" "$unpacked/vidrask.exe" "$work/cmd/"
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
echo "ok: $(basename "$zip") holds $folder/ with vidrask.exe, README.txt, LICENSE and the" \
  "manual as text, all text in CR LF; vidrask.exe splits a sample video from the unpacked" \
  "folder, also by README.txt's cmd.exe commands"
