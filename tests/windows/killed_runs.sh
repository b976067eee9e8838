#!/usr/bin/env bash
# killed_runs.sh VIDRASK MAKE_SAMPLE_AVI VIDRASK_EXE WINE PREFIX [FOLDER [EMPTY]]
#
# Windows runs killed while they write: VIDRASK_EXE (under Wine, prefix
# PREFIX) splits a 1280 x 960 video of 30 frames (3.7 MB files), and the
# Wine process of the run is killed (kill -9, as the task manager ends a
# program) at seeded moments spread over the run, for the threaded run and
# the one-thread run (VIDRASK_THREADS=1). After each kill the folder must
# hold out000.bmp to out(m-1).bmp for some m below 30, each byte for byte
# the Linux program VIDRASK's file of that frame, and nothing else: no file
# partly written, whatever the moment, no empty file, and no hidden file
# of a frame being written. MAKE_SAMPLE_AVI is the Linux build's.
#
# Each case first runs whole, which gives the time a frame takes. A kill
# comes a seeded time of up to two frames after the file of a seeded frame
# has appeared, so that kills fall all over the run however fast the
# machine is at the moment. A kill that comes after the run's last file
# does not count; each case needs $moments kills that came while the run
# was still writing. Over all kills, at least one must have found
# a file partly written just before it, or the kills tested nothing.
# VIDRASK_KILL_SEED repeats a sequence of moments (the seed is printed).
#
# The runs write into a temporary folder, or into FOLDER/case when FOLDER
# is given (a drive of another kind: exfat_drive.sh gives one without hard
# links); the video and the Linux files stay in the temporary folder. With
# EMPTY=1 the folder may also hold one empty file of a frame behind those:
# on a drive without hard links a new file is made under its name and then
# marked for deletion, and a kill between the two calls leaves it so.
# Such kills are counted and printed.
set -uo pipefail
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
vidrask_exe=$(realpath "$3")
wine=$(realpath "$4")
export WINEPREFIX=$(realpath "$5")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_killed_runs.XXXXXX")
case_dir=$work/case
input=../in.avi
if [ -n "${6:-}" ]; then
  case_dir=$(realpath "$6")/case
  input="Z:${work//\//\\}\\in.avi"  # the same file, by its Windows name
fi
empty_allowed=${7:-0}
trap 'rm -rf "$work" "$case_dir"' EXIT
frames=30
moments=6
width=1280
height=960
file_size=$((54 + width * height * 3))
seed=${VIDRASK_KILL_SEED:-$(( $(date +%s) % 100000 ))}
RANDOM=$seed
echo "seed $seed (VIDRASK_KILL_SEED=$seed repeats these moments)"

mkdir "$work/linux"
"$make_sample_avi" "$work/in.avi" "$width" "$height" "$frames" >/dev/null || exit 1
(cd "$work/linux" && "$vidrask" -fic ../in.avi >/dev/null </dev/null) || exit 1

failures=0
partial_seen=0
empty_left=0

# The time now in microseconds, in $now (no subshell: the kills are timed
# by it).
clock() {
  now=$EPOCHREALTIME
  now=$((10#${now/./}))
}

# start_run VARIABLES: starts the run in the empty folder $case_dir, in the
# background; its process is $run_pid (the Wine process of vidrask.exe).
start_run() {
  rm -rf "$case_dir"
  mkdir "$case_dir"
  cd "$case_dir" || exit 1
  env $1 "$wine" "$vidrask_exe" -fic "$input" >/dev/null 2>&1 </dev/null &
  run_pid=$!
  cd "$work" || exit 1
}

# wait_for_file [NAME]: waits until NAME (out000.bmp) appears; false when
# the run ended first (Wine fails to start about once in a few thousand
# starts).
wait_for_file() {
  local name=${1:-out000.bmp}
  while [ ! -e "$case_dir/$name" ]; do
    kill -0 "$run_pid" 2>/dev/null || return 1
  done
}

# full_span VARIABLES: a whole run; sets span to the microseconds from its
# first file to its end. Its files must be the Linux files.
full_span() {
  local attempt start now
  for attempt in 1 2; do
    start_run "$1"
    if wait_for_file; then
      clock
      start=$now
      wait "$run_pid"
      clock
      span=$((now - start))
      if ! diff -r "$work/linux" "$case_dir" >/dev/null; then
        echo "FAIL: the whole run ($1) does not give the Linux files"
        failures=$((failures + 1))
      fi
      return
    fi
    wait "$run_pid"
  done
  echo "FAIL: the whole run ($1) made no file"
  exit 1
}

# folder_state: "COUNT" when the folder holds out000.bmp to
# out(COUNT-1).bmp at their full size and nothing else (hidden names
# included), "COUNT NAME" when it holds one empty file NAME of a later
# frame besides (only with EMPTY=1); else a description of what it holds.
folder_state() {
  local names=() name i=0 size empty=""
  while IFS= read -r name; do names+=("$name"); done < <(cd "$case_dir" && ls -A | LC_ALL=C sort)
  for name in "${names[@]}"; do
    size=$(stat -c %s "$case_dir/$name" 2>/dev/null) || size=gone  # removed meanwhile
    if [ -z "$empty" ] && [ "$name" = "$(printf 'out%03d.bmp' "$i")" ] &&
      [ "$size" = "$file_size" ]; then
      i=$((i + 1))
    elif [ "$empty_allowed" = 1 ] && [ -z "$empty" ] && [ "$size" = 0 ] &&
      [[ "$name" =~ ^out[0-9]{3}\.bmp$ ]]; then
      empty=$name  # sorted, so of a frame behind the whole files
    else
      echo "holds ${names[*]}; $name has $size bytes"
      return
    fi
  done
  echo "$i${empty:+ $empty}"
}

# settled_state: the folder's state once Wine has ended what the killed
# process left open (it removes the files marked for deletion), up to 10 s:
# the first state that folder_state accepts and still the same 0.2 s later,
# else the last state seen.
settled_state() {
  local deadline state again now
  clock
  deadline=$((now + 10000000))
  while :; do
    state=$(folder_state)
    if [[ "$state" =~ ^[0-9]+( [^ ]+)?$ ]]; then
      sleep 0.2
      again=$(folder_state)
      if [ "$again" = "$state" ]; then
        echo "$state"
        return
      fi
    fi
    clock
    if [ "$now" -gt "$deadline" ]; then
      echo "$state"
      return
    fi
    sleep 0.05
  done
}

# partly_written: how many files of the folder are not yet at their full
# size, hidden ones included (one stat for all, so that the kill comes
# soon after).
partly_written() {
  local count=0 size
  while read -r size; do
    [ "$size" = "$file_size" ] || count=$((count + 1))
  done < <(shopt -s dotglob; stat -c %s "$case_dir"/* 2>/dev/null)
  echo "$count"
}

# kill_case NAME VARIABLES: the kills of one case.
kill_case() {
  local name=$1 variables=$2 span=0 landed=0 tries=0 frame delay target partial state kept
  local empty i file now moment
  full_span "$variables"
  echo "$name: a whole run writes for $((span / 1000)) ms after its first file"
  while [ "$landed" -lt "$moments" ] && [ "$tries" -lt $((3 * moments)) ]; do
    tries=$((tries + 1))
    # The moment: up to two frames' time (in microseconds) after the file
    # of a frame before the last two has appeared.
    frame=$((RANDOM % (frames - 2)))
    delay=$(( (RANDOM * 32768 + RANDOM) % (2 * span / frames + 1) ))
    moment="$delay us after out$(printf '%03d' "$frame").bmp appeared"
    start_run "$variables"
    if ! wait_for_file "$(printf 'out%03d.bmp' "$frame")"; then
      wait "$run_pid"
      continue
    fi
    clock
    target=$((now + delay))
    while [ "$now" -lt "$target" ]; do clock; done
    partial=$(partly_written)
    if ! kill -9 "$run_pid" 2>/dev/null; then
      wait "$run_pid"
      echo "  $name: the run ended before the kill $moment; not counted"
      continue
    fi
    wait "$run_pid" 2>/dev/null
    state=$(settled_state)
    if ! [[ "$state" =~ ^[0-9]+( [^ ]+)?$ ]]; then
      landed=$((landed + 1))
      failures=$((failures + 1))
      echo "FAIL: $name: killed $moment, the folder $state"
      continue
    fi
    read -r kept empty <<<"$state"
    if [ "$kept" -ge "$frames" ]; then
      echo "  $name: the kill $moment came after the last file; not counted"
      continue
    fi
    landed=$((landed + 1))
    partial_seen=$((partial_seen + partial))
    for ((i = 0; i < kept; i++)); do
      file=$(printf 'out%03d.bmp' "$i")
      if ! cmp -s "$work/linux/$file" "$case_dir/$file"; then
        failures=$((failures + 1))
        echo "FAIL: $name: killed $moment, $file is not frame $i"
      fi
    done
    if [ -n "$empty" ]; then
      empty_left=$((empty_left + 1))
      empty=", and $empty empty: killed as it was made"
    fi
    echo "  $name: killed $moment with $partial file(s) partly written;" \
      "left $kept whole files of the first frames$empty"
  done
  if [ "$landed" -lt "$moments" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name: only $landed of $tries kills came while the run was writing"
  fi
}

kill_case "threaded run" ""
kill_case "one-thread run" "VIDRASK_THREADS=1"

if [ "$partial_seen" -eq 0 ]; then
  failures=$((failures + 1))
  echo "FAIL: no kill found a file partly written: the kills tested nothing"
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s) (seed $seed)"
  exit 1
fi
if [ "$empty_left" -ne 0 ]; then
  echo "every killed run left only whole files of its first frames, and nothing else" \
    "but, after $empty_left kill(s), an empty file of a frame killed as it was made"
  exit 0
fi
echo "every killed run left only whole files of its first frames, and nothing else"
