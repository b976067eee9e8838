# What console_ctrl_event.sh and console_ctrl_disabled.sh share, sourced by
# both with their own arguments:
#   VIDRASK MAKE_SAMPLE_AVI CONSOLE_CTRL_RUN_EXE VIDRASK_EXE WINE PREFIX
# It reads them, makes the 640 x 480 video of $frames frames in
# $work/inputs/in.avi and the Linux program VIDRASK's run of it ($work/linux,
# its console text $work/linux.out), and gives run_case, run_cases,
# report_case and finish. MAKE_SAMPLE_AVI is the Linux build's.
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
ctrl_run_exe=$(realpath "$3")
vidrask_exe=$(realpath "$4")
wine=$(realpath "$5")
export WINEPREFIX=$(realpath "$6")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=300
mkdir "$work/inputs" "$work/linux"
"$make_sample_avi" "$work/inputs/in.avi" 640 480 "$frames" >/dev/null || exit 1
(cd "$work/linux" && "$vidrask" -fic ../inputs/in.avi >../linux.out </dev/null) || exit 1
# Under Wine's default drive Z:, which is the Unix root.
vidrask_exe_windows="Z:${vidrask_exe//\//\\}"

failures=0
# The -fic word of the runs (relative to the case's folder) and the file
# whose appearance sends the event; a script may set others after sourcing.
program_input=../inputs/in.avi
watched_file=out000.bmp

# Fills the folder of case NAME before its run: prepare_case NAME FOLDER.
# Nothing here; a script that needs it defines its own after sourcing.
prepare_case() {
  :
}

# run_case NAME VARIABLES [OPTION...]: CONSOLE_CTRL_RUN_EXE with the options
# and $watched_file runs VIDRASK_EXE -fic $program_input in the empty folder
# $work/case (prepared by prepare_case), the variables set; the console text goes to
# $work/case.out, the runner's report to $work/case.report. Wine itself
# fails about once in a few thousand starts and then prints nothing: a run
# that printed nothing is made once more.
run_case() {
  local name=$1 variables=$2
  shift 2
  local folder=$work/case attempt
  for attempt in 1 2; do
    rm -rf "$folder" "$work/case.out" "$work/case.report"
    mkdir "$folder"
    prepare_case "$name" "$folder"
    (cd "$folder" && env $variables "$wine" "$ctrl_run_exe" "$@" ../case.out "$watched_file" \
      "$vidrask_exe_windows" -fic "$program_input" >../case.report 2>&1 </dev/null)
    if [ -s "$work/case.out" ]; then
      return
    fi
    if [ "$attempt" = 1 ]; then
      echo "note: $name: no output from the run ($(head -c 500 "$work/case.report")), run once more"
    fi
  done
}

# run_cases CHECK [OPTION...]: each entry "name|variables" of the caller's
# array cases run by run_case with the options, then checked by CHECK NAME.
run_cases() {
  local check=$1 entry name variables
  shift
  for entry in "${cases[@]}"; do
    IFS='|' read -r name variables <<<"$entry"
    run_case "$name" "$variables" "$@"
    "$check" "$name"
  done
}

# report_case NAME SUMMARY: "ok: NAME (SUMMARY, how the run ended)" when
# the caller's array problems is empty, else the case fails with each of
# them.
report_case() {
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok: $1 ($2$(tr -d '\r' <"$work/case.report" | grep "^ended"))"
  else
    failures=$((failures + 1))
    echo "FAIL: $1"
    printf '  %s\n' "${problems[@]}"
  fi
}

# finish MESSAGE: ends with 1 when a case failed, else prints MESSAGE.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
  fi
  echo "$1"
}
