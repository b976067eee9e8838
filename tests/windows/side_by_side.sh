#!/usr/bin/env bash
# side_by_side.sh VIDRASK MAKE_SAMPLE_AVI VIDRASK_EXE WINE PREFIX
#
# Runs the Linux program VIDRASK and the Windows program VIDRASK_EXE (under
# Wine, prefix PREFIX) on one table of cases, each in a fresh folder of its
# own made the same way for both, and compares:
#   - every file the folders hold afterwards (the BMP files), byte for byte,
#     and the names of all files and folders;
#   - standard output: the Windows text must be the Linux text with every
#     "\n" written as CR LF;
#   - the exit status.
# MAKE_SAMPLE_AVI (the Linux build's) and ffmpeg make the inputs. Wine
# itself fails about once in a few thousand starts and then prints nothing:
# a Windows run with no output at all is made once more, in a fresh folder.
# The program always prints something, so a real difference still fails.
set -uo pipefail
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
vidrask_exe=$(realpath "$3")
wine=$(realpath "$4")
export WINEPREFIX=$(realpath "$5")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the Unix words of a command line into UTF-16 through the
# locale's character set, so non-ASCII names need a UTF-8 locale.
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_side_by_side.XXXXXX")
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir "$inputs"

# The inputs. in.avi: 8 x 6, 10 frames, so that every progress line shows.
"$make_sample_avi" "$inputs/in.avi" 8 6 10 >/dev/null
"$make_sample_avi" "$inputs/odd1.avi" 1 1 3 >/dev/null
"$make_sample_avi" "$inputs/odd3.avi" 3 2 4 >/dev/null
"$make_sample_avi" "$inputs/odd5.avi" 5 7 2 >/dev/null
"$make_sample_avi" "$inputs/none.avi" 4 4 0 >/dev/null
# 64 x 48, 40 frames: 9,270-byte files, over the 8 KiB of the threaded run.
"$make_sample_avi" "$inputs/big.avi" 64 48 40 >/dev/null
# Cut 600 bytes before the end (the index and most of frames 7 to 9):
# frames 0 to 6 are stored, then the read of frame 7 fails.
head -c "$(( $(stat -c %s "$inputs/in.avi") - 600 ))" "$inputs/in.avi" >"$inputs/cut.avi"

have_ffmpeg=0
if command -v ffmpeg >/dev/null; then
  # Raw BGR, which ffmpeg stores top row first (a negative height).
  ffmpeg -loglevel error -f lavfi -i testsrc=size=8x6:rate=25 -frames:v 5 \
    -c:v rawvideo -pix_fmt bgr24 -y "$inputs/topdown.avi" && have_ffmpeg=1
  # Written to a pipe, with a sound track: no frame count in the header.
  ffmpeg -loglevel error -f lavfi -i testsrc=size=7x5:rate=25 -f lavfi \
    -i sine=sample_rate=8000 -frames:v 12 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8 \
    -f avi - >"$inputs/topdown_piped.avi" || have_ffmpeg=0
elif [ "${VIDRASK_CI:-}" = 1 ]; then
  echo "FAIL: ffmpeg is missing (package ffmpeg)"
  exit 1
else
  echo "skip: the top-down case needs ffmpeg (package ffmpeg)"
fi

long_folder=$(printf 'folder_%093d/' 1 2 3)  # three names of 100 characters

# name | setup, run in the case's folder | the program's arguments | an
# input given through a pipe on standard input (cat FILE | program) |
# variables set for both programs
cases=(
  'every frame from a pipe|:|-fic /dev/stdin|in.avi'
  'one frame from a pipe|:|-fic /dev/stdin -sl 7 -foc pick.bmp|in.avi'
  'cut file from a pipe|:|-fic /dev/stdin|cut.avi'
  'top down from a pipe|: topdown|-fic /dev/stdin|topdown.avi'
  'pipe-written with sound, from a pipe|: topdown|-fic /dev/stdin|topdown_piped.avi'
  'pipe-written, last frame from a pipe|: topdown|-fic /dev/stdin -sl 11|topdown_piped.avi'
  'help screen||'
  'ten frames with progress|cp "$inputs/in.avi" .|-fic in.avi'
  'one frame (-sl)|cp "$inputs/in.avi" .|-fic in.avi -sl 7 -foc pick.bmp'
  'top-down ffmpeg file|cp "$inputs/topdown.avi" .|-fic topdown.avi -foc td00.bmp'
  'width 1|cp "$inputs/odd1.avi" .|-fic odd1.avi -foc a0.bmp'
  'width 3|cp "$inputs/odd3.avi" .|-fic odd3.avi -foc b0.bmp'
  'width 5, one frame|cp "$inputs/odd5.avi" .|-fic odd5.avi -sl 1 -foc c.bmp'
  'no frames|cp "$inputs/none.avi" .|-fic none.avi'
  'missing input||-fic missing.avi'
  'unknown label|cp "$inputs/in.avi" .|-fic in.avi -x 1'
  'label without its value|cp "$inputs/in.avi" .|-fic in.avi -foc'
  'frame number not a number|cp "$inputs/in.avi" .|-fic in.avi -sl 3x'
  'frame number below -1|cp "$inputs/in.avi" .|-fic in.avi -sl -2'
  'input and output names equal but for case|cp "$inputs/in.avi" .|-fic in.avi -foc IN.AVI'
  'frame out of range|cp "$inputs/in.avi" .|-fic in.avi -sl 10'
  'missing output folder|cp "$inputs/in.avi" .|-fic in.avi -foc nowhere/out000.bmp'
  'read failure mid-run|cp "$inputs/cut.avi" .|-fic cut.avi'
  'the name runs out|cp "$inputs/in.avi" .|-fic in.avi -foc o7.bmp'
  'input overwrite refused: ./name|cp "$inputs/in.avi" .|-fic in.avi -sl 0 -foc ./in.avi'
  'input overwrite refused: sub/../name|cp "$inputs/in.avi" . && mkdir sub|-fic in.avi -foc sub/../in.avi'
  'input overwrite refused mid-run|cp "$inputs/in.avi" f05.avi|-fic f05.avi -foc f00.avi'
  'non-ASCII and blanks in names|cp "$inputs/in.avi" "vstupní video.avi"|-fic "vstupní video.avi" -foc "snímek 000.bmp"'
  'non-ASCII folder|mkdir "snímky" && cp "$inputs/in.avi" "snímky/žluť.avi"|-fic "snímky/žluť.avi" -foc "snímky/ů00.bmp"'
  'folder name with digits|cp "$inputs/in.avi" . && mkdir run5|-fic in.avi -foc run5/frame.bmp'
  'folder name with digits and a dot|cp "$inputs/in.avi" . && mkdir dir.old|-fic in.avi -foc dir.old/clip07'
  'long path|cp "$inputs/in.avi" . && mkdir -p "$long_folder"|-fic in.avi -foc "${long_folder}out000.bmp"'
  'threaded run, frames of 9 KiB|cp "$inputs/big.avi" .|-fic big.avi||VIDRASK_THREADS=4'
  'threaded run, names existing|cp "$inputs/big.avi" . && for i in 000 003 004 011 012 013 014 015 016 017 018 019 020 039; do echo keep >out$i.bmp; done|-fic big.avi||VIDRASK_THREADS=4'
  'threaded run, one name for all|cp "$inputs/big.avi" .|-fic big.avi -foc all.bmp||VIDRASK_THREADS=4'
)

failures=0

# set_up_case FOLDER SETUP: a fresh folder, prepared by SETUP.
set_up_case() {
  rm -rf "$1"
  mkdir -p "$1"
  (cd "$1" && eval "$2")
}

# run_case FOLDER OUTPUT INPUT PROGRAM...: runs in FOLDER, with the file
# INPUT of $inputs (if any) given through a pipe; prints the exit status.
run_case() {
  local folder=$1 output=$2 input=$3
  shift 3
  if [ -n "$input" ]; then
    # A run of -sl stops reading early: cat then meets a closed pipe.
    (cd "$folder" && { cat "$inputs/$input" 2>/dev/null || true; } | "$@" >"$output" 2>"$output.err")
  else
    (cd "$folder" && "$@" >"$output" 2>"$output.err" </dev/null)
  fi
  echo $?
}

for entry in "${cases[@]}"; do
  IFS='|' read -r name setup words input variables <<<"$entry"
  if [ "$have_ffmpeg" = 0 ] && [[ "$setup" == *topdown* ]]; then
    echo "skip: $name (no ffmpeg)"
    continue
  fi
  eval "arguments=($words)"
  case_dir=$work/case
  rm -rf "$case_dir"
  mkdir "$case_dir"

  set_up_case "$case_dir/linux" "$setup"
  linux_status=$(run_case "$case_dir/linux" "$case_dir/linux.out" "$input" \
    env $variables "$vidrask" "${arguments[@]}")

  for attempt in 1 2; do
    set_up_case "$case_dir/windows" "$setup"
    windows_status=$(run_case "$case_dir/windows" "$case_dir/windows.out" "$input" \
      env $variables "$wine" "$vidrask_exe" "${arguments[@]}")
    if [ -s "$case_dir/windows.out" ]; then
      break
    fi
    if [ "$attempt" = 1 ]; then
      echo "note: $name: no output from Wine (status $windows_status), run once more"
    fi
  done

  problems=()
  if [ "$linux_status" != "$windows_status" ]; then
    problems+=("exit status $linux_status on Linux, $windows_status on Windows")
  fi
  perl -pe 's/\n/\r\n/' "$case_dir/linux.out" >"$case_dir/expected.out"
  if ! cmp -s "$case_dir/expected.out" "$case_dir/windows.out"; then
    problems+=("standard output differs (Linux, then Windows with CR shown as ^M):
$(diff <(cat -A "$case_dir/expected.out") <(cat -A "$case_dir/windows.out") | sed -n 1,20p)
Wine's standard error: $(head -c 2000 "$case_dir/windows.out.err")")
  fi
  linux_names=$(cd "$case_dir/linux" && find . -mindepth 1 | LC_ALL=C sort)
  windows_names=$(cd "$case_dir/windows" && find . -mindepth 1 | LC_ALL=C sort)
  if [ "$linux_names" != "$windows_names" ]; then
    problems+=("the folders hold different names:
$(diff <(echo "$linux_names") <(echo "$windows_names"))")
  else
    while IFS= read -r file; do
      if [ -f "$case_dir/linux/$file" ] && ! cmp -s "$case_dir/linux/$file" "$case_dir/windows/$file"; then
        problems+=("$file differs")
      fi
    done <<<"$linux_names"
  fi

  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok: $name (exit status $linux_status, $(echo "$linux_names" | grep -c '\.bmp$') BMP files)"
  else
    failures=$((failures + 1))
    echo "FAIL: $name: vidrask ${arguments[*]}"
    printf '  %s\n' "${problems[@]}"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) differ"
  exit 1
fi
echo "all cases give the same results"
