#!/usr/bin/env bash
# console_ctrl_stalled.sh VIDRASK MAKE_SAMPLE_AVI CONSOLE_CTRL_RUN_EXE VIDRASK_EXE WINE PREFIX
#
# A Windows run that waits in a read of a pipe whose writer has stalled,
# ended by one console control event: CONSOLE_CTRL_RUN_EXE --feed (under
# Wine, prefix PREFIX) starts VIDRASK_EXE -fic /dev/stdin on a pipe, writes
# into it the 640 x 480 video's header, its first three frames and a part
# of the fourth, and stalls with the pipe open; half a second after the
# third frame's file has appeared, it sends Ctrl-C once. The threaded run
# names that file while it waits inside the fourth frame's read: the read
# is cancelled now and then for its look at the frames done. Each case
# checks that
#   - the run ended with 0xC000013A, as a console program stopped by Ctrl-C,
#     and not at the runner's time limit;
#   - its console text is the Linux program VIDRASK's text of the same
#     stream from a pipe as far as three frames stored print it (in Windows
#     line ends), then the count line "\r\nUlozeno snimku: 3\r\n";
#   - the folder holds out000.bmp to out002.bmp, each byte for byte the
#     Linux program's file of that frame, and nothing else.
# The cases: the threaded run and the one-thread run (VIDRASK_THREADS=1).
# The setup and the runs are console_ctrl_common.sh's.
set -uo pipefail
source "$(dirname "$0")/console_ctrl_common.sh" "$@"
sent_frames=3
frame_chunk_bytes=$((640 * 480 * 3 + 8))
program_input=/dev/stdin
watched_file=$(printf 'out%03d.bmp' $((sent_frames - 1)))

# The first frame's chunk header; the frames follow it back to back. The
# writer stalls 1000 bytes into the pixels of the frame behind those sent.
first_chunk=$(grep -obUaP -m1 '00db' "$work/inputs/in.avi" | cut -d: -f1)
sent_bytes=$((first_chunk + sent_frames * frame_chunk_bytes + 8 + 1000))

# The Linux text of the stream from a pipe up to the first progress line
# behind frame 3 (the 10 per cent line of 300 frames), in Windows line ends.
mkdir "$work/linux_pipe"
(cd "$work/linux_pipe" && cat ../inputs/in.avi | "$vidrask" -fic /dev/stdin >../linux_pipe.out) ||
  exit 1
rm -rf "$work/linux_pipe"
perl -0pe 's/\n/\r\n/g; s/10% hotovo\r\n.*\z//s' "$work/linux_pipe.out" >"$work/linux_pipe.head"

# check_case NAME: the checks above; prints the problems.
check_case() {
  local name=$1 folder=$work/case output=$work/case.out report=$work/case.report
  local problems=()
  if ! grep -qE $'^exit code 0xC000013A\r?$' "$report"; then
    problems+=("not ended as by Ctrl-C: $(head -c 2000 "$report")")
  fi
  local count
  count=$(perl -0ne 'print $1 if /\r\nUlozeno snimku: (\d+)\r\n\z/' "$output")
  perl -0pe 's/\r\nUlozeno snimku: \d+\r\n\z//' "$output" >"$work/case.head"
  if [ "$count" != "$sent_frames" ]; then
    problems+=("the text does not end with the count line of $sent_frames frames:
$(tail -c 300 "$output" | cat -A)")
  elif ! cmp -s "$work/case.head" "$work/linux_pipe.head"; then
    problems+=("the console text before the count line is not the Linux text:
$(diff <(cat -A "$work/linux_pipe.head") <(cat -A "$work/case.head") | head -20)")
  fi
  local i file expected=()
  for ((i = 0; i < sent_frames; i++)); do
    file=$(printf 'out%03d.bmp' "$i")
    expected+=("$file")
    if ! cmp -s "$work/linux/$file" "$folder/$file"; then
      problems+=("$file is not the Linux program's file of frame $i")
    fi
  done
  if [ "$(cd "$folder" && ls -A)" != "$(printf '%s\n' "${expected[@]}")" ]; then
    problems+=("the folder holds other files: $(cd "$folder" && ls -A | tr '\n' ' ')")
  fi
  report_case "$name" "stopped after ${count:-no} frames; "
}

# name | variables for the run
cases=(
  'threaded run|'
  'one-thread run|VIDRASK_THREADS=1'
)
run_cases check_case --feed ../inputs/in.avi "$sent_bytes"
finish "every run that waited for a stalled pipe ended at one Ctrl-C, its frames whole"
