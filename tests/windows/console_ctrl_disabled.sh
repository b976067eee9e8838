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
# the threaded run and the one-thread run (VIDRASK_THREADS=1).
# MAKE_SAMPLE_AVI is the Linux build's. Wine itself fails about once in a
# few thousand starts and then prints nothing: a case whose run printed
# nothing is made once more.
set -uo pipefail
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
ctrl_run_exe=$(realpath "$3")
vidrask_exe=$(realpath "$4")
wine=$(realpath "$5")
export WINEPREFIX=$(realpath "$6")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_ctrl_disabled.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/inputs" "$work/linux"
"$make_sample_avi" "$work/inputs/in.avi" 640 480 300 >/dev/null || exit 1
(cd "$work/linux" && "$vidrask" -fic ../inputs/in.avi >../linux.out </dev/null) || exit 1
perl -pe 's/\n/\r\n/' "$work/linux.out" >"$work/linux.crlf"
# Under Wine's default drive Z:, which is the Unix root.
vidrask_exe_windows="Z:${vidrask_exe//\//\\}"

failures=0
# name | variables for the run
cases=(
  'threaded run|'
  'one-thread run|VIDRASK_THREADS=1'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name variables <<<"$entry"
  folder=$work/case
  for attempt in 1 2; do
    rm -rf "$folder" "$work/case.out" "$work/case.report"
    mkdir "$folder"
    (cd "$folder" && env $variables "$wine" "$ctrl_run_exe" --new-group ../case.out out000.bmp \
      "$vidrask_exe_windows" -fic ../inputs/in.avi >../case.report 2>&1 </dev/null)
    if [ -s "$work/case.out" ]; then
      break
    fi
    if [ "$attempt" = 1 ]; then
      echo "note: $name: no output from the run ($(head -c 500 "$work/case.report")), run once more"
    fi
  done
  problems=()
  if ! grep -qE $'^exit code 0x00000000\r?$' "$work/case.report"; then
    problems+=("did not end with 0: $(head -c 2000 "$work/case.report")")
  fi
  if ! cmp -s "$work/case.out" "$work/linux.crlf"; then
    problems+=("the console text is not the Linux text:
$(diff <(cat -A "$work/linux.crlf") <(cat -A "$work/case.out") | head -20)")
  fi
  if ! differences=$(diff -r "$work/linux" "$folder" 2>&1); then
    problems+=("the folder is not the Linux program's: $(head -c 1000 <<<"$differences")")
  fi
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok: $name ($(tr -d '\r' <"$work/case.report" | grep "^ended"))"
  else
    failures=$((failures + 1))
    echo "FAIL: $name"
    printf '  %s\n' "${problems[@]}"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every run started with Ctrl-C disabled went on through Ctrl-C to its end"
