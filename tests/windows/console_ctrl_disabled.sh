#!/usr/bin/env bash
# console_ctrl_disabled.sh VIDRASK MAKE_SAMPLE_AVI CONSOLE_CTRL_RUN_EXE VIDRASK_EXE WINE PREFIX
#
# A Windows run started with Ctrl-C disabled keeps it so: CONSOLE_CTRL_RUN_EXE
# --new-group (under Wine, prefix PREFIX) starts VIDRASK_EXE in a process
# group of its own, which starts with Ctrl-C disabled, on a 640 x 480 video
# of 300 frames, and aims Ctrl-C at that group as soon as the first frame's
# file appears. Each case checks that the run goes on to its end: exit code
# 0, the Linux program VIDRASK's console text (in Windows line ends) and
# its 300 files byte for byte, and nothing else in the folder. The cases:
# the threaded run and the one-thread run (VIDRASK_THREADS=1). The setup and
# the runs are console_ctrl_common.sh's.
set -uo pipefail
source "$(dirname "$0")/console_ctrl_common.sh" "$@"
perl -pe 's/\n/\r\n/' "$work/linux.out" >"$work/linux.crlf"

# check_case NAME: the checks above; prints the problems.
check_case() {
  local name=$1 folder=$work/case differences
  local problems=()
  if ! grep -qE $'^exit code 0x00000000\r?$' "$work/case.report"; then
    problems+=("did not end with 0: $(head -c 2000 "$work/case.report")")
  fi
  if ! cmp -s "$work/case.out" "$work/linux.crlf"; then
    problems+=("the console text is not the Linux text:
$(diff <(cat -A "$work/linux.crlf") <(cat -A "$work/case.out") | sed -n 1,20p)")
  fi
  if ! differences=$(diff -r "$work/linux" "$folder" 2>&1); then
    problems+=("the folder is not the Linux program's: $(head -c 1000 <<<"$differences")")
  fi
  report_case "$name" ""
}

# name | variables for the run
cases=(
  'threaded run|'
  'one-thread run|VIDRASK_THREADS=1'
)
run_cases check_case --new-group
finish "every run started with Ctrl-C disabled went on through Ctrl-C to its end"
