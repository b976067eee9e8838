#!/usr/bin/env bash
# windows_troubleshooting.sh MAKE_SAMPLE_AVI VIDRASK_EXE WINE PREFIX
#
# Tries causes of README.txt's troubleshooting list (the Windows text)
# where Windows differs or the text gives cmd.exe forms, with vidrask.exe
# under Wine (prefix PREFIX):
# - a full disk (a small tmpfs, which Wine shows as a folder of drive Z:):
#   a new file stays only when whole, so nothing is left of the frame that
#   did not fit; a run with room then writes every file whole;
# - a folder given as input: "Chyba: nelze nacist hlavicku";
# - a name that begins with "-", written as .\-clip.avi, and the input
#   named as .\clip.avi, which is refused as an output name;
# - a value without its label.
# MAKE_SAMPLE_AVI is the Linux build's. The tmpfs needs root; without it
# the full disk is skipped with a message, in CI (VIDRASK_CI=1) a failure.
set -euo pipefail
make_sample=$(realpath "$1")
vidrask_exe=$(realpath "$2")
wine=$3
prefix=$(realpath "$4")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_win_trouble.XXXXXX")
mounted=""
trap '[ -z "$mounted" ] || umount "$mounted"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run STATUS MESSAGE ARGUMENT...: vidrask.exe must end with STATUS and, for
# a MESSAGE that is not empty, print it as a line of its own.
run() {
  local status=$1 message=$2 got=0
  shift 2
  bash "$here/../windows/wine_run.sh" "$wine" "$prefix" "$vidrask_exe" "$@" |
    tr -d '\r' >"$work/output.txt" || got=$?
  [ "$got" = "$status" ] || fail "$*: status $got, not $status"
  [ -z "$message" ] || grep -qxF -- "$message" "$work/output.txt" ||
    fail "$*: no line '$message' in: $(grep -a Chyba "$work/output.txt" || true)"
}
cd "$work"

# A tmpfs of 25 pages and frames of 64 x 48 pixels, whose files of 9,270
# bytes take three pages each: 8 files fit, and the ninth does not.
"$make_sample" small.avi 64 48 20 >/dev/null
mkdir whole disk
cd whole
run 0 "" -fic ..\\small.avi -foc f000.bmp
cd ..
if ! mount -t tmpfs -o size=102400,mode=0755 tmpfs disk 2>/dev/null; then
  if [ "${VIDRASK_CI:-}" = 1 ]; then
    fail "the full disk needs a tmpfs mount (root)"
  else
    echo "skipped: the full disk (a tmpfs mount needs root)"
  fi
else
  mounted=$work/disk
  run 1 "Chyba: nelze zapsat data" -fic small.avi -foc disk\\f000.bmp
  stored=$(sed -nE 's/^Ulozeno snimku: ([0-9]+)$/\1/p' "$work/output.txt")
  stored=${stored:-0}
  [ "$stored" -gt 0 ] || fail "full disk: no frame stored"
  expected=""
  for ((i = 0; i < stored; i++)); do
    name=$(printf 'f%03d.bmp' "$i")
    expected+="$name "
    cmp -s "disk/$name" "whole/$name" || fail "full disk: $name is not frame $i whole"
  done
  [ "$(ls disk | tr '\n' ' ')" = "$expected" ] ||
    fail "full disk: the disk holds $(ls disk | tr '\n' ' '), not $expected"
  # The fix: free some space (here: a disk made larger) and run again.
  mount -o remount,size=1048576 disk
  run 0 "" -fic small.avi -foc disk\\f000.bmp
  diff -rq whole disk >/dev/null ||
    fail "full disk: the run with room differs: $(diff -rq whole disk || true)"
  umount disk
  mounted=""
fi

mkdir folder
run 1 "Chyba: nelze nacist hlavicku" -fic folder

cp small.avi ./-clip.avi
run 2 "Chyba: navesti >-fic< nema argument" -fic -clip.avi
run 0 "" -fic .\\-clip.avi -sl 0 -foc pick.bmp
cmp -s pick.bmp whole/f000.bmp || fail ".\\-clip.avi: pick.bmp is not frame 0"

cp small.avi clip.avi
run 1 "Chyba: vystupni soubor je totozny se vstupnim" -fic .\\clip.avi -foc clip.avi
cmp -s clip.avi small.avi || fail ".\\clip.avi: the input was changed"
run 2 "Chyba: argument >clip.avi< nema navesti" clip.avi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok: README.txt's full disk, folder as input, .\\-clip.avi and .\\clip.avi, tried with vidrask.exe"
