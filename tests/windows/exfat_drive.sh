#!/usr/bin/env bash
# exfat_drive.sh VIDRASK MAKE_SAMPLE_AVI VIDRASK_EXE WINE PREFIX
#
# Windows runs onto drives without hard links: exFAT images, each attached
# to a loop device and mounted with exfat-fuse. There every link of a new
# file is refused, and the program makes its new files the other way
# (under their own name, marked for deletion until they are whole). On
# them:
# - whole runs, threaded and one-thread (VIDRASK_THREADS=1), of a 640 x 480
#   video of 12 frames onto the drive mapped as a drive letter of its own
#   in the Wine prefix PREFIX: status 0, the console text (but for the
#   names of the files, given in their Windows form) and the files of the
#   Linux program VIDRASK byte for byte, and nothing else on the drive (no
#   hidden file);
# - killed_runs.sh in a folder of the drive: runs killed at seeded moments
#   leave only whole files of their first frames, and nothing else but, for
#   a kill between making a new file and marking it, that file, empty;
# - full_drive.sh on a small exFAT drive of its own: a drive that fills up
#   leaves only whole files, and "Chyba: nelze zapsat data".
# MAKE_SAMPLE_AVI is the Linux build's.
#
# Root, losetup, FUSE (/dev/fuse), mkfs.exfat (package exfatprogs) and
# mount.exfat-fuse (package exfat-fuse) are needed: without them the test
# is skipped with a message, in CI (VIDRASK_CI=1) a failure. Every drive is
# unmounted and its loop device detached on every way out.
set -uo pipefail
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
vidrask_exe=$(realpath "$3")
wine=$(realpath "$4")
prefix=$(realpath "$5")
here=$(dirname "$(realpath "$0")")
# shellcheck source=drive_letter.sh
source "$here/drive_letter.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_exfat_drive.XXXXXX")
mounts=()
devices=()
letter_link=""
cleanup() {
  local folder device
  [ -z "$letter_link" ] || rm -f "$letter_link"
  for folder in "${mounts[@]}"; do
    umount "$folder" 2>/dev/null || umount -l "$folder"
  done
  for device in "${devices[@]}"; do
    losetup -d "$device"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
frames=12

# skip REASON: what a machine without the tools gets.
skip() {
  if [ "${VIDRASK_CI:-}" = 1 ]; then
    echo "FAIL: the exFAT drives need $1"
    exit 1
  fi
  echo "skipped: the exFAT drives (they need $1)"
  exit 0
}

[ "$(id -u)" = 0 ] || skip "root"
for tool in losetup mkfs.exfat mount.exfat-fuse; do
  command -v "$tool" >/dev/null || skip "$tool (packages exfatprogs, exfat-fuse, util-linux)"
done
[ -c /dev/fuse ] || skip "FUSE (/dev/fuse)"

# attach NAME SIZE: an exFAT image of SIZE made, attached to a loop device
# and mounted on $work/NAME; false when any step fails.
attach() {
  local name=$1 size=$2 device
  truncate -s "$size" "$work/$name.img" && mkfs.exfat "$work/$name.img" >/dev/null || return 1
  device=$(losetup -f --show "$work/$name.img") || return 1
  devices+=("$device")
  mkdir "$work/$name"
  mount.exfat-fuse "$device" "$work/$name" >/dev/null 2>&1 || return 1
  mounts+=("$work/$name")
}

# The killed runs' 30 files of 3.7 MB, and the small drive that takes four
# of the 900 KB files of full_drive.sh's video, as its tmpfs does.
attach big 192M || skip "a loop device and a FUSE mount"
attach small 4M || skip "a loop device and a FUSE mount"
touch "$work/big/probe"
if ln "$work/big/probe" "$work/big/probe.link" 2>/dev/null; then
  echo "FAIL: the exFAT drive has hard links: the runs would test nothing new"
  exit 1
fi
rm -f "$work/big/probe"

mkdir "$work/linux"
"$make_sample_avi" "$work/in.avi" 640 480 "$frames" >/dev/null || exit 1
(cd "$work/linux" && "$vidrask" -fic ../in.avi >"$work/linux_output.txt" </dev/null) || exit 1

claim_drive_letter "$work/big" "$prefix" || exit 1
input="Z:${work//\//\\}\\in.avi"

failures=0
# whole_run NAME VARIABLES: one run onto the empty drive, and its checks.
whole_run() {
  local name=$1 variables=$2 status=0 problems=() listing expected
  find "$work/big" -mindepth 1 -delete
  env $variables bash "$here/wine_run.sh" "$wine" "$prefix" "$vidrask_exe" -fic "$input" \
    -foc "$letter:\\out000.bmp" | tr -d '\r' >"$work/output.txt" || status=$?
  [ "$status" = 0 ] || problems+=("status $status, not 0")
  cmp -s <(grep -vE '^f[io]c ' "$work/linux_output.txt") <(grep -vE '^f[io]c ' "$work/output.txt") ||
    problems+=("the console text is not the Linux text: $(tail -c 300 "$work/output.txt")")
  listing=$(cd "$work/big" && ls -A | LC_ALL=C sort | tr '\n' ' ')
  expected=$(cd "$work/linux" && ls -A | LC_ALL=C sort | tr '\n' ' ')
  [ "$listing" = "$expected" ] || problems+=("the drive holds ${listing:-nothing}")
  diff -r "$work/linux" "$work/big" >/dev/null || problems+=("the files are not the Linux files")
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok: $name: the Linux files and text, and nothing else"
  else
    failures=$((failures + 1))
    echo "FAIL: $name"
    printf '  %s\n' "${problems[@]}"
  fi
}

whole_run "whole threaded run" ""
whole_run "whole one-thread run" "VIDRASK_THREADS=1"
find "$work/big" -mindepth 1 -delete

echo "== killed runs on the exFAT drive"
bash "$here/killed_runs.sh" "$vidrask" "$make_sample_avi" "$vidrask_exe" "$wine" "$prefix" \
  "$work/big" 1 || failures=$((failures + 1))
echo "== a small exFAT drive that fills up"
bash "$here/full_drive.sh" "$vidrask" "$make_sample_avi" "$vidrask_exe" "$wine" "$prefix" \
  "$work/small" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "$failures part(s) failed"
  exit 1
fi
echo "every run onto a drive without hard links left only whole files"
