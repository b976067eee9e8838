#!/usr/bin/env bash
# full_drive.sh VIDRASK MAKE_SAMPLE_AVI VIDRASK_EXE WINE PREFIX [DRIVE]
#
# Windows runs onto a drive that fills up: a 4 MiB tmpfs, mapped as a drive
# letter of its own in the Wine prefix PREFIX (a link in its dosdevices
# folder), takes four of the 900 KB files of a 640 x 480 video of 12
# frames. VIDRASK_EXE splits it onto that drive, in the threaded run and
# the one-thread run (VIDRASK_THREADS=1); each must end with status 1 and
# "Chyba: nelze zapsat data" before its count line "Ulozeno snimku: m",
# and leave on the drive f000.bmp to f(m-1).bmp, each byte for byte the
# Linux program VIDRASK's file of that frame, and nothing else: nothing of
# the frame whose write failed. MAKE_SAMPLE_AVI is the Linux build's.
#
# The tmpfs needs root: without it the test is skipped with a message, in
# CI (VIDRASK_CI=1) a failure. DRIVE, when given, is a folder mounted
# already that takes the tmpfs's place (exfat_drive.sh gives a small exFAT
# drive, which has no hard links); its files are removed before each run.
set -uo pipefail
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
vidrask_exe=$(realpath "$3")
wine=$(realpath "$4")
prefix=$(realpath "$5")
here=$(dirname "$(realpath "$0")")
# shellcheck source=drive_letter.sh
source "$here/drive_letter.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_full_drive.XXXXXX")
mounted=""
letter_link=""
cleanup() {
  [ -z "$letter_link" ] || rm -f "$letter_link"
  [ -z "$mounted" ] || umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
frames=12

mkdir "$work/linux"
"$make_sample_avi" "$work/in.avi" 640 480 "$frames" >/dev/null || exit 1
(cd "$work/linux" && "$vidrask" -fic ../in.avi -foc f000.bmp >/dev/null </dev/null) || exit 1

if [ -n "${6:-}" ]; then
  drive=$(realpath "$6")
else
  drive=$work/drive
  mkdir "$drive"
  if ! mount -t tmpfs -o size=4m,mode=0755 tmpfs "$drive" 2>/dev/null; then
    if [ "${VIDRASK_CI:-}" = 1 ]; then
      echo "FAIL: the full drive needs a tmpfs mount (root)"
      exit 1
    fi
    echo "skipped: the full drive (a tmpfs mount needs root)"
    exit 0
  fi
  mounted=$drive
fi

claim_drive_letter "$drive" "$prefix" || exit 1
input="Z:${work//\//\\}\\in.avi"

failures=0
# run_case NAME VARIABLES: one run onto the empty drive, and its checks.
run_case() {
  local name=$1 variables=$2 status=0 problems=() stored i file expected listing
  find "${drive:?}" -mindepth 1 -delete
  env $variables bash "$here/wine_run.sh" "$wine" "$prefix" "$vidrask_exe" -fic "$input" \
    -foc "$letter:\\f000.bmp" | tr -d '\r' >"$work/output.txt" || status=$?
  [ "$status" = 1 ] || problems+=("status $status, not 1")
  stored=$(sed -nE 's/^Ulozeno snimku: ([0-9]+)$/\1/p' "$work/output.txt")
  if ! grep -qx 'Chyba: nelze zapsat data' "$work/output.txt" || [ -z "$stored" ]; then
    problems+=("no write failure and count line: $(tail -c 300 "$work/output.txt")")
    stored=0
  elif [ "$stored" -lt 1 ] || [ "$stored" -ge "$frames" ]; then
    problems+=("$stored frames stored: the drive did not fill up after the first")
  fi
  expected=""
  for ((i = 0; i < stored; i++)); do
    file=$(printf 'f%03d.bmp' "$i")
    expected+="$file "
    cmp -s "$work/linux/$file" "$drive/$file" || problems+=("$file is not frame $i whole")
  done
  listing=$(cd "$drive" && ls -A | LC_ALL=C sort | tr '\n' ' ')
  [ "$listing" = "$expected" ] ||
    problems+=("the drive holds ${listing:-nothing}, not ${expected:-nothing}")
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok: $name: $stored whole files, then the write failure, nothing of frame $stored"
  else
    failures=$((failures + 1))
    echo "FAIL: $name"
    printf '  %s\n' "${problems[@]}"
  fi
}

run_case "threaded run" ""
run_case "one-thread run" "VIDRASK_THREADS=1"
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "every run onto the full drive left only whole files"
