#!/usr/bin/env bash
# run_examples.sh SOURCE_DIR VIDRASK MAKE_SAMPLE_AVI
#
# Runs the commands of README.md's fenced blocks that are marked as
# examples, one command line after the other, each block in a scratch
# folder of its own:
#   ```sh example [TOOL...]           in a folder that holds the sample video
#                                     as clip.avi (and, where TOOL is ffmpeg,
#                                     a short movie.mp4 and talk.mp4, a movie
#                                     of 50 frames with a sound track),
#                                     VIDRASK on the PATH;
#   ```sh example-in-tree [TOOL...]   in a copy of the source tree, with
#                                     HOME a folder in it (for installs
#                                     into "$HOME/.local").
# A word check:NAME among the TOOLs names the check of the block's files in
# example_checks.sh: prepare_NAME FOLDER (where there is one) readies the
# folder before the block runs, check_NAME FOLDER checks it afterwards.
# Every command must end with status 0 and print no "Chyba:" line. A block
# whose TOOL is missing is skipped with a message; in CI (VIDRASK_CI=1) that
# is a failure. Then, with ffmpeg, the README's reason for -an in the pipe
# example: the stream of talk.mp4 gives more frames with its sound than
# without, and without it exactly the movie's 50.
set -euo pipefail
source_dir=$(realpath "$1")
vidrask=$(realpath "$2")
make_sample=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$vidrask" "$work/bin/vidrask"
failures=0
blocks=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$(dirname "$(realpath "$0")")/example_checks.sh"

# ff ARGUMENT...: ffmpeg, quiet.
ff() { ffmpeg -nostdin -loglevel error "$@"; }
# make_movies FOLDER: movie.mp4 (10 frames) and talk.mp4 (50 frames at 25
# per second, with a sound track) in FOLDER.
make_movies() {
  ff -f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 -pix_fmt yuv420p "$1/movie.mp4"
  ff -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 2 \
    -c:v mpeg4 -pix_fmt yuv420p -c:a aac "$1/talk.mp4"
}

# The blocks, as files block<N> whose first line is the fence's words.
awk -v dir="$work" '
  /^```sh example/ { n++; file = dir "/block" n; sub(/^```sh /, ""); print > file; inside = 1; next }
  /^```/ { if (inside) close(file); inside = 0; next }
  inside { print >> file }
' "$source_dir/README.md"

# A copy of the source tree: the files git knows and the new ones it does
# not ignore, without build folders and samples.
copy_tree() {
  local target=$1
  mkdir -p "$target"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -co --exclude-standard -z |
      grep -zvE '^(build[^/]*|sample|bench/out)/' |
      xargs -0 cp --parents -t "$target" -- 2>/dev/null || true)
  else
    (cd "$source_dir" && tar -c --exclude='./build*' --exclude=./sample . | tar -x -C "$target")
  fi
}

for block in "$work"/block*; do
  [ -e "$block" ] || break
  blocks=$((blocks + 1))
  read -r kind words <"$block"
  name="README block $blocks ($kind${words:+ $words})"
  tools=""
  check=""
  for word in $words; do
    case $word in
      check:*) check=${word#check:} ;;
      *) tools+=" $word" ;;
    esac
  done
  if [ -n "$check" ] && ! declare -F "check_$check" >/dev/null; then
    fail "$name: example_checks.sh has no check_$check"
    continue
  fi
  missing=""
  for tool in $tools; do
    command -v "$tool" >/dev/null || missing+=" $tool"
  done
  if [ -n "$missing" ]; then
    if [ "${VIDRASK_CI:-}" = 1 ]; then
      fail "$name needs:$missing"
    else
      echo "skipped: $name (missing:$missing)"
    fi
    continue
  fi
  folder=$work/run$blocks
  case $kind in
    example)
      mkdir "$folder"
      "$make_sample" "$folder/clip.avi" >/dev/null
      if [[ " $tools " == *" ffmpeg "* ]]; then
        make_movies "$folder"
      fi
      ;;
    example-in-tree) copy_tree "$folder" && mkdir "$folder/home" ;;
    *) fail "$name: unknown kind of block"; continue ;;
  esac
  if [ -n "$check" ] && declare -F "prepare_$check" >/dev/null; then
    PATH="$work/bin:$PATH" "prepare_$check" "$folder" || fail "$name: prepare_$check failed"
  fi
  while IFS= read -r command; do
    [[ $command =~ ^[[:space:]]*(#|$) ]] && continue
    status=0
    home=$HOME
    [ "$kind" != example-in-tree ] || home=$folder/home
    (cd "$folder" && HOME=$home PATH="$work/bin:$PATH" bash -c "$command") \
      >"$work/output.txt" 2>&1 </dev/null || status=$?
    if [ "$status" != 0 ]; then
      fail "$name: '$command' ended with status $status:"
      tail -n 20 "$work/output.txt"
    elif grep -q '^Chyba' "$work/output.txt"; then
      fail "$name: '$command' printed: $(grep '^Chyba' "$work/output.txt")"
    else
      echo "ok: $command"
    fi
  done < <(tail -n +2 "$block")
  if [ -n "$check" ]; then
    before=$failures
    PATH="$work/bin:$PATH" "check_$check" "$folder" || fail "$name: check_$check failed"
    [ "$failures" != "$before" ] || echo "ok: check_$check"
  fi
  rm -rf "$folder"
done

[ "$blocks" -gt 0 ] || fail "README.md holds no block marked as an example"

# streamed_frames ARGUMENT...: the frame count that the program reads from
# ffmpeg's stream of talk.mp4, written with the ffmpeg words given.
streamed_frames() {
  ff -i "$work/movies/talk.mp4" "$@" -c:v rawvideo -pix_fmt bgr24 -f avi - |
    vidrask -fic /dev/stdin -sl 0 -foc "$work/movies/pick.bmp" |
    sed -nE 's/^ +Snimku: ([0-9]+) $/\1/p'
}
if command -v ffmpeg >/dev/null; then
  mkdir "$work/movies"
  make_movies "$work/movies"
  with_sound=$(PATH="$work/bin:$PATH" streamed_frames)
  without=$(PATH="$work/bin:$PATH" streamed_frames -an)
  [ "$without" = 50 ] || fail "the pipe example with -an: ${without:-no} frames, not 50"
  [ "${with_sound:-0}" -gt 50 ] ||
    fail "the pipe example without -an: ${with_sound:-no} frames, not more than 50"
  echo "ok: -an in the pipe example: $without frames, and $with_sound with the sound track"
elif [ "${VIDRASK_CI:-}" = 1 ]; then
  fail "ffmpeg is missing: the reason for -an in the pipe example"
else
  echo "skipped: the reason for -an in the pipe example (missing: ffmpeg)"
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok: the $blocks example blocks of README.md"
