#!/usr/bin/env bash
# console_ctrl_event.sh VIDRASK MAKE_SAMPLE_AVI CONSOLE_CTRL_RUN_EXE VIDRASK_EXE WINE PREFIX
#
# A Windows run stopped by a console control event: CONSOLE_CTRL_RUN_EXE
# (under Wine, prefix PREFIX) starts VIDRASK_EXE on a 640 x 480 video of 300
# frames, sends Ctrl-C to its console as soon as the first frame's file
# appears and reports the exit code. Each case checks that
#   - the run ended with 0xC000013A, as a console program stopped by Ctrl-C;
#   - its console text is the Linux run's text up to some progress line,
#     then the count line "\r\nUlozeno snimku: m\r\n", with m below 300;
#   - the folder holds out000.bmp to out(m-1).bmp, each byte for byte the
#     Linux program VIDRASK's file of that frame, and nothing else but the
#     files that were there before the run under names from m on, untouched
#     (the one of frame m may be gone).
# The cases: the threaded run, the one-thread run (VIDRASK_THREADS=1), and
# the threaded run over names that exist already. The setup and the runs
# are console_ctrl_common.sh's.
set -uo pipefail
source "$(dirname "$0")/console_ctrl_common.sh" "$@"
# The Linux text before its count line, in Windows line ends.
perl -0pe 's/\n/\r\n/g; s/\r\nUlozeno snimku: \d+\r\n\z//' "$work/linux.out" >"$work/linux.head"

# Names that exist before the run of the case "names existing".
kept=()
for i in $(seq 3 40) 299; do kept+=("$(printf 'out%03d.bmp' "$i")"); done
is_kept() {
  local name
  for name in "${kept[@]}"; do
    [ "$name" = "$1" ] && return 0
  done
  return 1
}

# The case "names existing" starts with the names of kept holding "keep".
prepare_case() {
  local file
  if [ "$1" = "names existing" ]; then
    for file in "${kept[@]}"; do printf keep >"$2/$file"; done
  fi
}

# check_case NAME: the checks above; prints the problems.
check_case() {
  local name=$1 folder=$work/case output=$work/case.out report=$work/case.report
  local problems=()
  if ! grep -qE $'^exit code 0xC000013A\r?$' "$report"; then
    problems+=("not ended as by Ctrl-C: $(head -c 2000 "$report")")
  fi
  local count head=$work/case.head
  count=$(perl -0ne 'print $1 if /\r\nUlozeno snimku: (\d+)\r\n\z/' "$output")
  if [ -z "$count" ]; then
    problems+=("no count line at the end of the console text: $(tail -c 300 "$output" | cat -A)")
    count=-1
  else
    if [ "$count" -ge "$frames" ]; then
      problems+=("all $count frames stored: the event came after the run")
    fi
    perl -0pe 's/\r\nUlozeno snimku: \d+\r\n\z//' "$output" >"$head"
    local size
    size=$(stat -c %s "$head")
    if [ "$size" -gt "$(stat -c %s "$work/linux.head")" ] ||
      ! cmp -s -n "$size" "$head" "$work/linux.head" || [ "$(tail -c 2 "$head")" != $'\r' ]; then
      problems+=("the console text before the count line is not the Linux text up to a line end:
$(diff <(cat -A "$work/linux.head") <(cat -A "$head") | sed -n 1,20p)")
    fi
  fi
  local i file
  for ((i = 0; i < count; i++)); do
    file=$(printf 'out%03d.bmp' "$i")
    if ! cmp -s "$work/linux/$file" "$folder/$file"; then
      problems+=("$file is not the Linux program's file of frame $i")
    fi
  done
  while IFS= read -r file; do
    file=${file#./}
    if [[ "$file" =~ ^out[0-9]{3}\.bmp$ ]] && [ "$((10#${file:3:3}))" -lt "$count" ]; then
      continue
    fi
    if [ "$name" = "names existing" ] && is_kept "$file"; then
      if [ "$(cat "$folder/$file")" != keep ]; then
        problems+=("$file was there before the run, it is not kept whole")
      fi
      continue
    fi
    problems+=("$file should not be there (count line: $count)")
  done < <(cd "$folder" && find . -mindepth 1 | LC_ALL=C sort)
  if [ "$name" = "names existing" ]; then
    for file in "${kept[@]}"; do
      if [ "$((10#${file:3:3}))" -gt "$count" ] && [ ! -e "$folder/$file" ]; then
        problems+=("$file was there before the run and is gone (count line: $count)")
      fi
    done
  fi
  report_case "$name" "stopped after $count frames; "
}

# name | variables for the run
cases=(
  'threaded run|'
  'one-thread run|VIDRASK_THREADS=1'
  'names existing|'
)
run_cases check_case
finish "every run stopped by Ctrl-C left its frames whole"
