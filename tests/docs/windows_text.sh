#!/usr/bin/env bash
# windows_text.sh SOURCE_DIR
#
# Checks that the texts for Windows users, README.txt and the manual as
# the Windows package holds it (man/vidrask.1 formatted with -rwindows=1),
# write commands and paths as they are typed in cmd.exe: no "mkdir -p"
# (which makes a folder named "-p" there), no "./", no "frames/", no FIFO;
# and that the manual page itself keeps the forms of a POSIX shell. groff
# formats the manual; without it the manual is skipped with a message, in
# CI (VIDRASK_CI=1) a failure.
set -euo pipefail
source_dir=$(realpath "$1")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# posix_free NAME FILE: FILE holds none of the POSIX shell's forms.
posix_free() {
  local form
  for form in 'mkdir -p' './' 'frames/' 'mkfifo'; do
    if grep -qF -- "$form" "$2"; then
      fail "$1 writes '$form': $(grep -m1 -F -- "$form" "$2" | tr -d '\r')"
    fi
  done
}
# holds NAME FILE FORM...: FILE holds every FORM.
holds() {
  local name=$1 file=$2 form
  shift 2
  for form in "$@"; do
    grep -qF -- "$form" "$file" || fail "$name does not write '$form'"
  done
}

posix_free README.txt "$source_dir/README.txt"
holds README.txt "$source_dir/README.txt" 'mkdir frames' 'frames\f00000.bmp' '.\-clip.avi'

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_windows_text.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! command -v groff >/dev/null; then
  if [ "${VIDRASK_CI:-}" = 1 ]; then
    fail "groff is missing: the manual's Windows text"
  else
    echo "skipped: the manual's Windows text (groff is missing)"
  fi
else
  groff -man -Tascii -P-cbou -rwindows=1 "$source_dir/man/vidrask.1" >"$work/windows.txt"
  groff -man -Tascii -P-cbou "$source_dir/man/vidrask.1" >"$work/posix.txt"
  posix_free "the manual's Windows text" "$work/windows.txt"
  holds "the manual's Windows text" "$work/windows.txt" 'mkdir frames' \
    'frames\img0000.bmp' 'frames\f00000.bmp' '.\-clip.avi' '.\clip.avi'
  holds "the manual page" "$work/posix.txt" 'mkdir -p frames' 'frames/img0000.bmp' \
    'frames/f00000.bmp' './-clip.avi' './clip.avi' 'mkfifo'
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok: README.txt and the manual's Windows text write cmd.exe forms, the manual page POSIX ones"
